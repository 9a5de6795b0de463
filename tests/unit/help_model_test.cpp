// The help tree: its pillars, verbs and availability marks.
#include "help/model.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using help::model::Availability;

// Each pillar needs a summary, an analog and at least one verb, and every verb in it must be live
// and described.
TEST(HelpModel, EveryPillarHasLiveVerbsWithUniqueNames) {
  auto pillars = help::model::pillars();
  ASSERT_FALSE(pillars.empty());
  for (const auto& p : pillars) {
    EXPECT_FALSE(p.verbs.empty()) << p.name;
    EXPECT_FALSE(p.summary.empty()) << p.name;
    EXPECT_FALSE(p.analog.empty()) << p.name;
    // The set is rebuilt for each pillar, so a verb name may repeat across pillars; only a repeat
    // inside one pillar fails.
    std::set<std::string_view> seen;
    for (const auto& v : p.verbs) {
      EXPECT_TRUE(seen.insert(v.name).second) << p.name << " repeats " << v.name;
      EXPECT_EQ(v.avail, Availability::live) << v.name;
      EXPECT_FALSE(v.summary.empty()) << v.name;
      EXPECT_FALSE(v.analog.empty()) << v.name;
    }
  }
  // The meta group is checked more loosely: its verbs must be live and have an analog, but need
  // neither a summary nor unique names.
  auto meta = help::model::meta();
  EXPECT_EQ(meta.name, "meta");
  EXPECT_EQ(meta.summary, "cross-cutting verbs");
  ASSERT_FALSE(meta.verbs.empty());
  for (const auto& v : meta.verbs) {
    EXPECT_EQ(v.avail, Availability::live) << v.name;
    EXPECT_FALSE(v.analog.empty()) << v.name;
  }
}

}  // namespace
