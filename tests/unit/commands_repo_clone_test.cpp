// Which listing paths `repo clone` and `repo pull` accept.
#include <gtest/gtest.h>

#include "commands/repo/files.hpp"

namespace repo = commands::repo;

namespace {

// Empty and "." pieces are dropped ("./a//b/" gives a and b), while names that only contain dots
// are kept. Absolute paths, a ".." piece, an embedded NUL and a path with no pieces left all give
// nullopt.
TEST(RepoPaths, SafePieces) {
  using Pieces = std::optional<std::vector<std::string>>;
  struct Case {
    std::string path;
    Pieces pieces;
  };
  std::vector<Case> cases = {
      {"a/b.txt", std::vector<std::string>{"a", "b.txt"}},
      {"./a//b/", std::vector<std::string>{"a", "b"}},
      {"..a/b..", std::vector<std::string>{"..a", "b.."}},
      {"/etc/passwd", std::nullopt},
      {"a/../b", std::nullopt},
      {"..", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"", std::nullopt},
      {"./.", std::nullopt},
  };
  // The path is streamed after the comparison so that a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(repo::safe_pieces(c.path), c.pieces) << c.path;
}

}  // namespace
