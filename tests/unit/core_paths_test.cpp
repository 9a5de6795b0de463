// The one containment rule for server, record and archive paths: which
// texts escape, what the others name, plain names, and links on disk.
#include "core/paths.hpp"

#include <gtest/gtest.h>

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

}  // namespace
