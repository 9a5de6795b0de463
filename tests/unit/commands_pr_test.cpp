// Repository paths of proposed files.
#include <gtest/gtest.h>

#include "commands/pr/pr.hpp"

namespace {

TEST(PrFiles, RepositoryPathOfAValue) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"./docs/a.md", "docs/a.md"}, {"././b.md", "b.md"},       {".\\docs\\a.md", "./docs/a.md"},
      {"docs\\a.md", "docs/a.md"},  {"/abs/a.md", "/abs/a.md"}, {"../up.md", "../up.md"},
      {".//a.md", "/a.md"},         {"a/./b.md", "a/./b.md"},   {"plain.md", "plain.md"},
  };
  // Leading "./" is stripped repeatedly before backslashes become slashes, so ".\docs\a.md" turns
  // into "./docs/a.md" and ".//a.md" into "/a.md". Inner "./", absolute paths and "../" stay as
  // they are.
  for (const auto& [in, out] : cases) EXPECT_EQ(commands::pr::repo_path_of(in), out) << in;
}

}  // namespace
