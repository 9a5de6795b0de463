// The one containment rule for server, record and archive paths: which
// texts escape, what the others name, plain names, and links on disk.
#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <malloc.h>

#include "cli_runner.hpp"

namespace paths = core::paths;
namespace fs = std::filesystem;

namespace {

using Pieces = std::vector<std::string>;

TEST(CorePaths, VerdictTable) {
  struct Case {
    std::string path;
    bool escapes;
    std::optional<Pieces> pieces;  // nullopt: refused where a file is named
  };
  const Case cases[] = {
      {"a", false, Pieces{"a"}},
      {"a/b.txt", false, Pieces{"a", "b.txt"}},
      // Empty and "." pieces name no folder.
      {"a//b", false, Pieces{"a", "b"}},
      {"./a", false, Pieces{"a"}},
      {"././a", false, Pieces{"a"}},
      {"a/./b", false, Pieces{"a", "b"}},
      {"a/", false, Pieces{"a"}},
      {"./a//b/", false, Pieces{"a", "b"}},
      {"..a/b..", false, Pieces{"..a", "b.."}},
      {"a..b/c", false, Pieces{"a..b", "c"}},
      {"a~", false, Pieces{"a~"}},
      {"a/~b", false, Pieces{"a", "~b"}},
      {"a\\..\\b", false, Pieces{"a\\..\\b"}},
      {".hidden", false, Pieces{".hidden"}},
      // Names nothing.
      {"", false, std::nullopt},
      {".", false, std::nullopt},
      {"./", false, std::nullopt},
      {"./.", false, std::nullopt},
      {"//", true, std::nullopt},
      // Leaves the folder.
      {"..", true, std::nullopt},
      {"../x", true, std::nullopt},
      {"a/..", true, std::nullopt},
      {"a/../b", true, std::nullopt},
      {"a/../../x", true, std::nullopt},
      {"./../x", true, std::nullopt},
      {"/etc/passwd", true, std::nullopt},
      {".//etc/passwd", true, std::nullopt},  // "/etc/passwd" once its "./" is gone
      {"././/x", true, std::nullopt},
      {"~", true, std::nullopt},
      {"~root/x", true, std::nullopt},
      {"./~x", true, std::nullopt},
      {std::string("a\0b", 3), true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::escapes(c.path), c.escapes) << c.path;
    EXPECT_EQ(paths::pieces_inside(c.path), c.pieces) << c.path;
  }
}

TEST(CorePaths, WithoutDotSlashAndNamedPieces) {
  EXPECT_EQ(paths::without_dot_slash("././docs/h.png"), "docs/h.png");
  EXPECT_EQ(paths::without_dot_slash(".//a"), "/a");
  EXPECT_EQ(paths::without_dot_slash("../a"), "../a");
  EXPECT_EQ(paths::without_dot_slash(".hidden"), ".hidden");
  EXPECT_EQ(paths::named_pieces("./a//b/."), (Pieces{"a", "b"}));
  EXPECT_EQ(paths::named_pieces("/"), Pieces{});
  EXPECT_EQ(paths::join("out", {"a", "b"}), fs::path("out/a/b"));
}

TEST(CorePaths, PlainNames) {
  for (const char* ok : {"alpha", "a.b", "..a", "~x", ".hidden", "a\\b"}) EXPECT_TRUE(paths::is_plain_name(ok)) << ok;
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("../x"), std::string("a/"), std::string("a\0b", 3)})
    EXPECT_FALSE(paths::is_plain_name(bad)) << bad;
}

TEST(CorePaths, LiesWithinComparesPieces) {
  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a/b/c", "/a/b/", true},
      {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},    {"/x/b", "/a/b", false},
      {"/a/b", "/a/b/", true},  {"r", "r/", true},        {"", "r/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::lies_within(c.inner, c.outer), c.within) << c.inner << " in " << c.outer;
}

TEST(CorePaths, PlaceFollowsLinksAlreadyOnDisk) {
  using Kind = paths::Place::Kind;
  testsupport::TempDir t;
  testsupport::TempDir outside;
  const fs::path root = t.path() / "root";
  fs::create_directories(root / "sub");
  fs::create_directories(t.path() / "root-sibling");
  fs::create_directory_symlink(outside.path(), root / "out-link");
  fs::create_directory_symlink(root / "sub", root / "in-link");
  fs::create_directory_symlink(t.path() / "root-sibling", root / "prefix-twin");
  fs::create_symlink(root / "loop", root / "loop");
  fs::create_symlink("nowhere", root / "to-nothing");
  fs::create_symlink("../nowhere", root / "out-to-nothing");
  struct Case {
    fs::path path;
    Kind kind;
  };
  const Case cases[] = {
      {root, Kind::inside},
      {root / "sub" / "f", Kind::inside},
      {root / "new" / "deeper" / "f", Kind::inside},  // nothing on disk yet: created fresh
      {root / "in-link" / "f", Kind::inside},
      {root / "out-link", Kind::outside},
      {root / "out-link" / "new" / "f", Kind::outside},
      {root / "prefix-twin" / "f", Kind::outside},  // /root-sibling is no folder of /root
      {root / "loop" / "f", Kind::outside},         // cannot be resolved
      {t.path() / "root" / ".." / "root-sibling", Kind::outside},
      {root / "to-nothing", Kind::dangling_link},  // no escape: it names a file inside
      {root / "to-nothing" / "f", Kind::dangling_link},
      {root / "out-to-nothing" / "f", Kind::outside},
      {root / std::string(PATH_MAX, 'a'), Kind::outside},  // longer than any path the system takes
  };
  for (const auto& c : cases) EXPECT_EQ(paths::place(root, c.path).kind, c.kind) << c.path;
  // A root that does not exist yet is resolved the same way as its paths.
  EXPECT_EQ(paths::place(root / "fresh", root / "fresh" / "a" / "b").kind, Kind::inside);
  EXPECT_EQ(paths::place("relative-root", "relative-root/a").kind, Kind::inside);
  EXPECT_EQ(paths::place("", "a/b").kind, Kind::inside);  // an empty root is the current folder
  EXPECT_EQ(paths::place("", "../a").kind, Kind::outside);
  // A root that is itself a link to nothing: what lies below it cannot be made.
  EXPECT_EQ(paths::place(root / "to-nothing", root / "to-nothing" / "x").kind, Kind::dangling_link);
}

// The per-command resolver answers as the rule does for every layout, in
// whatever order it is asked and when asked again (answers kept), and
// tells a link to nothing apart from one that leads out.
TEST(CorePaths, ContainmentAnswersAsTheRuleDoes) {
  using Kind = paths::Place::Kind;
  testsupport::TempDir t;
  const fs::path root = t.path() / "root";
  const fs::path outside = t.path() / "outside";
  fs::create_directories(root / "sub" / "deeper");
  fs::create_directories(outside);
  fs::create_directory_symlink(root / "sub", root / "in-link");
  fs::create_directory_symlink("sub", root / "rel-in");
  fs::create_directory_symlink(root / "in-link", root / "chain");
  fs::create_directory_symlink(outside, root / "out-link");
  fs::create_directory_symlink("../outside", root / "rel-out");
  fs::create_directory_symlink("..", root / "sub" / "up");
  fs::create_directory_symlink("../..", root / "sub" / "up2");
  fs::create_symlink(root / "missing", root / "dangling-in");
  fs::create_symlink("dangling-in", root / "dangling-chain");
  fs::create_symlink(outside / "missing", root / "dangling-out");
  fs::create_symlink(root / "loop", root / "loop");
  std::ofstream(root / "file") << "x";
  const fs::path real = fs::canonical(root);  // the links to nothing are named resolved
  struct Case {
    fs::path folder;
    Kind kind;
    fs::path link;  // the link to nothing, for dangling_link
  };
  const std::vector<Case> cases = {
      {root, Kind::inside, {}},
      {root / "sub" / "deeper", Kind::inside, {}},
      {root / "new" / "deeper", Kind::inside, {}},  // nothing on disk yet: made fresh
      {root / "in-link", Kind::inside, {}},
      {root / "rel-in" / "new", Kind::inside, {}},
      {root / "chain" / "deeper", Kind::inside, {}},
      {root / "sub" / "up" / "sub", Kind::inside, {}},
      {root / "file" / "x", Kind::inside, {}},  // making the folder fails with the system's text
      {root / ".." / "root" / "sub", Kind::inside, {}},
      {root / "out-link", Kind::outside, {}},
      {root / "out-link" / "new", Kind::outside, {}},
      {root / "rel-out" / "x", Kind::outside, {}},
      {root / "sub" / "up2" / "x", Kind::outside, {}},
      {root / "dangling-out" / "x", Kind::outside, {}},  // leads out, whether or not it exists
      {root / "loop" / "x", Kind::outside, {}},          // cannot be resolved
      {root / "..", Kind::outside, {}},
      {root / "dangling-in", Kind::dangling_link, real / "dangling-in"},
      {root / "dangling-in" / "x" / "y", Kind::dangling_link, real / "dangling-in"},
      {root / "dangling-chain" / "x", Kind::dangling_link, real / "dangling-chain"},
  };
  auto check = [&](paths::Containment& c, const Case& k, const char* order) {
    auto place = c.place(k.folder);
    EXPECT_EQ(place.kind, k.kind) << k.folder << " (" << order << ")";
    EXPECT_EQ(place.link, k.link) << k.folder << " (" << order << ")";
    EXPECT_EQ(place.kind, paths::place(root, k.folder).kind) << k.folder << " (" << order << ")";
  };
  paths::Containment forward(root);
  for (const auto& k : cases) check(forward, k, "in order");
  for (const auto& k : cases) check(forward, k, "asked again");
  paths::Containment backward(root);
  for (auto k = cases.rbegin(); k != cases.rend(); ++k) check(backward, *k, "deepest first");

  // A folder is judged the first time it is asked about: one made in
  // between (a real folder, or a link leading out) is seen as it is then.
  paths::Containment walk(root);
  EXPECT_EQ(walk.place(root / "sub").kind, Kind::inside);
  fs::create_directories(root / "made" / "deeper");
  fs::create_directory_symlink(outside, root / "late");
  EXPECT_EQ(walk.place(root / "made" / "deeper").kind, Kind::inside);
  EXPECT_EQ(walk.place(root / "late" / "x").kind, Kind::outside);

  // A relative root is the same folder its relative paths are joined to.
  struct Relative {
    fs::path root, folder;
  };
  const Relative relative[] = {{"", "a/b"}, {"", "../a"}, {".", "./a"}, {"r", "r/../x"}, {"r/", "r/a"}, {"r", "/abs"}};
  for (const auto& k : relative) {
    paths::Containment c(k.root);
    EXPECT_EQ(c.place(k.folder).kind, paths::place(k.root, k.folder).kind) << k.folder << " below " << k.root;
  }

  // A link to nothing is judged anew each time: once the command has made
  // the folder it names, the way through it is inside.
  fs::create_directory_symlink("pending-target", root / "pending");
  paths::Containment pending(root);
  EXPECT_EQ(pending.place(root / "pending" / "x").kind, Kind::dangling_link);
  EXPECT_EQ(pending.place(root / "pending").kind, Kind::dangling_link);
  fs::create_directories(root / "pending-target");
  EXPECT_EQ(pending.place(root / "pending" / "x").kind, Kind::inside);
  EXPECT_EQ(pending.place(root / "pending").kind, Kind::inside);
}

// Heap bytes in use: the sanitizer's count where it runs, else the C
// library's.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

std::size_t allocated_bytes() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A listing may name folders thousands of pieces deep: the resolver walks
// each once and keeps what one path needs, not an answer per piece; a text
// longer than the system takes is refused before it is walked at all.
TEST(CorePaths, DeepFoldersKeepTheMemoryOfOnePath) {
  using Kind = paths::Place::Kind;
  testsupport::TempDir t;
  const fs::path root = t.path() / "root";
  fs::create_directories(root);
  auto deep = [&](const std::string& first, std::size_t pieces) {
    std::string text = first;
    for (std::size_t k = 1; k < pieces; ++k) text += "/a";
    return root / text;
  };
  struct Case {
    fs::path folder;
    Kind kind;
  };
  std::vector<Case> cases;
  for (const char* first : {"d0", "d1", "d2"}) cases.push_back({deep(first, 1500), Kind::inside});
  cases.push_back({deep("d0", 1400), Kind::inside});  // an ancestor of one answered
  cases.push_back({deep("long", 12000), Kind::outside});
  paths::Containment c(root);
  const std::size_t before = allocated_bytes();
  for (const auto& k : cases) EXPECT_EQ(c.place(k.folder).kind, k.kind);
  const std::size_t after = allocated_bytes();
  const std::size_t kept = after > before ? after - before : 0;
  EXPECT_LT(kept, std::size_t{1} << 20);
  for (const auto& k : cases) EXPECT_EQ(paths::place(root, k.folder).kind, k.kind);
}

}  // namespace
