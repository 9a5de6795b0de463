// The one containment rule for server, record and archive paths: which
// texts escape, what the others name, plain names, and links on disk.
#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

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

TEST(CorePaths, ResolvesInsideFollowsLinksAlreadyOnDisk) {
  testsupport::TempDir t;
  testsupport::TempDir outside;
  const fs::path root = t.path() / "root";
  fs::create_directories(root / "sub");
  fs::create_directories(t.path() / "root-sibling");
  fs::create_directory_symlink(outside.path(), root / "out-link");
  fs::create_directory_symlink(root / "sub", root / "in-link");
  fs::create_directory_symlink(t.path() / "root-sibling", root / "prefix-twin");
  fs::create_symlink(root / "loop", root / "loop");
  struct Case {
    fs::path path;
    bool inside;
  };
  const Case cases[] = {
      {root, true},
      {root / "sub" / "f", true},
      {root / "new" / "deeper" / "f", true},  // nothing on disk yet: created fresh
      {root / "in-link" / "f", true},
      {root / "out-link", false},
      {root / "out-link" / "new" / "f", false},
      {root / "prefix-twin" / "f", false},  // /root-sibling is no folder of /root
      {root / "loop" / "f", false},         // cannot be resolved
      {t.path() / "root" / ".." / "root-sibling", false},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::resolves_inside(root, c.path), c.inside) << c.path;
  // A root that does not exist yet is resolved the same way as its paths.
  EXPECT_TRUE(paths::resolves_inside(root / "fresh", root / "fresh" / "a" / "b"));
  EXPECT_TRUE(paths::resolves_inside("relative-root", "relative-root/a"));
  EXPECT_TRUE(paths::resolves_inside("", "a/b"));  // an empty root is the current folder
  EXPECT_FALSE(paths::resolves_inside("", "../a"));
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
    EXPECT_EQ(place.kind == Kind::inside, paths::resolves_inside(root, k.folder)) << k.folder << " (" << order << ")";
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
    EXPECT_EQ(c.place(k.folder).kind == Kind::inside, paths::resolves_inside(k.root, k.folder))
        << k.folder << " below " << k.root;
  }
}

}  // namespace
