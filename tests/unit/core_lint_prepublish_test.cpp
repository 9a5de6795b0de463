// The whole lint before publishing: the order of its groups and the gates
// that follow the package type.
#include "core/lint/prepublish.hpp"

#include <gtest/gtest.h>

#include "cli_runner.hpp"

using namespace core::lint;
using core::manifest::Manifest;
using testsupport::TempDir;

namespace {

using V = std::vector<std::string>;

}  // namespace

TEST(LintOrder, GroupsRunInOrderAndGatesFollowTheType) {
  auto first_words = [](const Findings& fs) {
    V out;
    for (const auto& f : fs) out.push_back(f.message.substr(0, f.message.find_first_of(" :")));
    return out;
  };
  struct Case {
    Json manifest;
    V expected;
  };
  const Case cases[] = {
      // app: README (1), SKILL.md (3), tags (8), hero (9), discovery (23) x3
      {{{"type", "app"}}, {"README.md", "app", "No", "No", "no", "no", "no"}},
      {{{"type", "bootstrap"}}, {"README.md", "No"}},
      // component: no hero group; completeness warnings (13)
      {{{"type", "component"}, {"tags", {"x"}}},
       {"README.md", "component", "component", "component", "component", "component", "component"}},
      {{{"type", 3}}, {"README.md", "No", "No"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("package.json", c.manifest.dump());
    EXPECT_EQ(first_words(run_pre_publish(dir.path(), Manifest{"package.json", c.manifest})), c.expected)
        << c.manifest.dump();
  }
}
