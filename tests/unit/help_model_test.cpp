// The help tree: its pillars, verbs and availability marks.
#include "help/model.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using help::model::Availability;

TEST(HelpModel, TreeHasElevenPillarsAnd129LiveVerbs) {
  auto pillars = help::model::pillars();
  ASSERT_EQ(pillars.size(), 11u);
  std::size_t total = 0;
  for (const auto& p : pillars) {
    total += p.verbs.size();
    std::set<std::string_view> seen;
    for (const auto& v : p.verbs) {
      EXPECT_TRUE(seen.insert(v.name).second) << p.name << " repeats " << v.name;
      EXPECT_EQ(v.avail, Availability::live) << v.name;
      EXPECT_FALSE(v.analog.empty()) << v.name;
    }
  }
  EXPECT_EQ(total, 129u);
  auto meta = help::model::meta();
  EXPECT_EQ(meta.name, "meta");
  EXPECT_EQ(meta.summary, "cross-cutting verbs");
  EXPECT_EQ(meta.verbs.size(), 13u);
}

}  // namespace
