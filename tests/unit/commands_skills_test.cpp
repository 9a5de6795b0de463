// Name resolution and download addresses of the skills verb.
#include <gtest/gtest.h>

#include "commands/skills/skills.hpp"
#include "util/error.hpp"

namespace skills = commands::skills;

namespace {

using Names = std::vector<std::string>;

// An empty request gives every known skill in the catalog's order. Otherwise the names come back
// in the order asked, with duplicates kept.
TEST(SkillNames, ResolveKeepsRequestedOrderOrGivesAll) {
  struct Case {
    Names requested;
    Names expected;
  };
  const Case cases[] = {
      {{}, {"vorn-wiki-cli", "publishing", "installing"}},
      {{"installing", "vorn-wiki-cli"}, {"installing", "vorn-wiki-cli"}},
      {{"publishing", "publishing"}, {"publishing", "publishing"}},
  };
  for (const auto& c : cases) EXPECT_EQ(skills::resolve_names(c.requested), c.expected);
}

// Matching is exact and case-sensitive, and the empty name and path-like names are unknown too.
// The error names the first unknown name and lists the available skills.
TEST(SkillNames, ResolveNamesTheFirstUnknownName) {
  struct Case {
    Names requested;
    std::string bad;
  };
  const Case cases[] = {
      {{"nope"}, "nope"},
      {{"publishing", "Publishing", "x"}, "Publishing"},
      {{""}, ""},
      {{"../publishing"}, "../publishing"},
  };
  for (const auto& c : cases) {
    try {
      skills::resolve_names(c.requested);
      ADD_FAILURE() << "accepted " << c.bad;
    } catch (const util::Error& e) {
      EXPECT_STREQ(e.what(),
                   ("unknown skill '" + c.bad + "'. Available: vorn-wiki-cli, publishing, installing").c_str());
    }
  }
}

// The skill name goes in after contents/skills/ without encoding, and the base URL is used as
// given.
TEST(SkillNames, UrlPutsTheNameInUnchanged) {
  EXPECT_EQ(skills::skill_url("https://api.example", "publishing"),
            "https://api.example/repos/vorn-inc/vorn-wiki-cli/contents/skills/publishing/SKILL.md");
}

}  // namespace
