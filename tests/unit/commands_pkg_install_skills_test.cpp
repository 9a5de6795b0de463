// Skill names and the delivery of a component's skills: collisions with
// skills that are not its own, and removal of the ones it dropped.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "commands/pkg/install/skills.hpp"

namespace fs = std::filesystem;
using namespace commands::pkg::install;
using testsupport::touch;

TEST(PkgInstallSkills, SkillNamesAndDelivery) {
  EXPECT_EQ(recorded_skills(Json::parse(R"({"delivered_skills": ["a", "", ".", "..", "x/y", 3, "b"]})")),
            (std::vector<std::string>{"a", "b"}));

  testsupport::TempDir t;
  fs::path pkg = t.path() / "pkg";
  fs::path root = t.path() / "skills";
  touch(pkg / "skills" / "gamma" / "SKILL.md");
  touch(pkg / "skills" / "beta" / "SKILL.md");
  touch(pkg / "skills" / "alpha" / "SKILL.md");
  touch(pkg / "skills" / "notes" / "README.md");  // no SKILL.md: not a skill
  touch(root / "beta" / "SKILL.md", "someone else's");
  touch(root / "old" / "SKILL.md");
  touch(root / "gamma" / "stale.txt");
  auto r = reconcile_component_skills(pkg, root, {"gamma", "old", "gone"});
  EXPECT_EQ(r.delivered, (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(r.collisions, (std::vector<std::string>{"beta"}));
  EXPECT_EQ(r.removed, (std::vector<std::string>{"gone", "old"}));
  EXPECT_EQ(testsupport::slurp(root / "beta" / "SKILL.md"), "someone else's");
  EXPECT_FALSE(fs::exists(root / "gamma" / "stale.txt"));
  EXPECT_FALSE(fs::exists(root / "old"));
  auto hs = skill_reconcile_hints("acme/kit", r);
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[0].message, "skill 'beta' already exists and wasn't delivered by acme/kit; left it untouched");
  EXPECT_EQ(hs[1].message, "acme/kit installed 2 skill(s) to ~/.claude/skills: alpha, gamma");
  EXPECT_EQ(hs[2].message, "acme/kit removed 2 skill(s) this version dropped: gone, old");

  // Names that are not one plain piece never remove anything.
  remove_delivered_skills(root, {"", ".", "..", "alpha"});
  EXPECT_TRUE(fs::exists(root));
  EXPECT_TRUE(fs::exists(root / "beta"));
  EXPECT_FALSE(fs::exists(root / "alpha"));
}
