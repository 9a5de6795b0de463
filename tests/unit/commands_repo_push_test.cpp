// Path rules of push: which `--files` value is a reference and the
// repository name of a local path (which listing paths clone writes is the
// containment rule of core_paths_test).
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "commands/repo/files.hpp"

namespace repo = commands::repo;
namespace fs = std::filesystem;

namespace {

TEST(RepoPaths, LooksLikeRef) {
  struct Case {
    std::string text;
    bool ref;
  };
  std::vector<Case> cases = {
      {"alice/tool", true}, {"a/b", true},    {"alice/tool/x", false},  {"alice/", false},
      {"/tool", false},     {"alice", false}, {"alice/my.tool", false}, {"a.b/c", false},
      {"", false},          {"/", false},     {"a//b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::looks_like_ref(c.text), c.ref) << c.text;
  testsupport::TempDir d;
  d.write("alice/tool", "x");
  EXPECT_FALSE(repo::looks_like_ref((d.path() / "alice/tool").string()));
}

TEST(RepoPaths, RepoPathFor) {
  struct Case {
    std::string local;
    std::string repo;
  };
  std::vector<Case> cases = {
      {"a.md", "a.md"},
      {"./a.md", "a.md"},
      {"././a.md", "a.md"},
      {".//a.md", "/a.md"},
      {"docs\\a.md", "docs/a.md"},
      {"docs/../x.md", "docs/../x.md"},
      {"/tmp/site/sub/a.md", "a.md"},
      {"/", ""},
      {"caf\xE9.md", "caf\xEF\xBF\xBD.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo::repo_path_for(c.local), c.repo) << c.local;
}

}  // namespace
