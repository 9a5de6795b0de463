// The registry views of `pkg`: the summary of a source ahead of its
// release.
#include <gtest/gtest.h>

#include "commands/pkg/registry.hpp"

using namespace commands::pkg;

namespace {

TEST(PkgRegistryViews, SourceAheadSummary) {
  // Builds a hint with the code that source_ahead_summary looks for, wrapping the given data.
  auto hint = [](Json data) { return Json{{"code", "SOURCE_AHEAD_OF_RELEASE"}, {"data", std::move(data)}}; };
  struct Case {
    Json body;
    std::optional<std::string> text;
  };
  // Only a count of 1 takes the singular "commit", and the version gets a leading v. The first
  // hint with the matching code decides: when it lacks data, nullopt comes back even though a
  // valid one follows. Other codes are passed over. A negative count, an empty list or a
  // non-object body gives nothing.
  std::vector<Case> cases = {
      {{{"hints", {hint({{"commits_ahead", 1}, {"version", "1.2.0"}})}}}, "1 commit ahead of v1.2.0"},
      {{{"hints", {hint({{"commits_ahead", 0}, {"version", "1.2.0"}})}}}, "0 commits ahead of v1.2.0"},
      {{{"hints", {Json{{"code", "SOURCE_AHEAD_OF_RELEASE"}}, hint({{"commits_ahead", 2}, {"version", "1"}})}}},
       std::nullopt},
      {{{"hints", {hint({{"commits_ahead", -1}, {"version", "1"}})}}}, std::nullopt},
      {{{"hints", {Json{{"code", "OTHER"}}, hint({{"commits_ahead", 4}, {"version", "2.0.0"}})}}},
       "4 commits ahead of v2.0.0"},
      {{{"hints", Json::array()}}, std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(registry::source_ahead_summary(c.body), c.text) << c.body.dump();
}

}  // namespace
