/*
 * Checks how resolve_asset picks one element of a JSON asset list for an OS and architecture name.
 * It covers which entry wins when exact and wildcard entries compete, entries whose "platform" or
 * "arch" are missing or not text, empty or non-array lists, and whether the result points at the
 * list's own element.
 */
#include "core/platform.hpp"

#include <gtest/gtest.h>

using core::platform::resolve_asset;

namespace {
// Returns the chosen element's "name", or "-" when resolve_asset gives null, so a hit and a miss
// are checked with the same string comparison.
std::string pick(const Json& list, const char* os, const char* arch) {
  const Json* a = resolve_asset(list, os, arch);
  return a ? (*a)["name"].get<std::string>() : "-";
}
}  // namespace

TEST(ResolveAsset, PassOrderAndWildcards) {
  Json list = Json::parse(R"([
    {"name": "lin-any", "platform": "linux", "arch": "any"},
    {"name": "lin-x64", "platform": "linux", "arch": "x64"},
    {"name": "mac-uni", "platform": "macos", "arch": "universal"},
    {"name": "any-arm", "platform": "any", "arch": "arm64"},
    {"name": "bare"}
  ])");
  struct Case {
    const char* os;
    const char* arch;
    const char* want;
  };
  // The expected names fix the pass order. For example, linux/arm64 has no exact linux entry and
  // takes lin-any. Platform matching is case-sensitive, so "Linux" skips both linux entries.
  for (Case c : {Case{"linux", "x64", "lin-x64"}, Case{"linux", "arm64", "lin-any"}, Case{"macos", "arm64", "mac-uni"},
                 Case{"windows", "x64", "any-arm"}, Case{"Linux", "x64", "any-arm"}})
    EXPECT_EQ(pick(list, c.os, c.arch), c.want) << c.os << "/" << c.arch;
}

TEST(ResolveAsset, MissingOrNonTextMembersCountAsAny) {
  Json list = Json::parse(R"([{"name": "num", "platform": 3, "arch": null}, {"name": "bare"}])");
  EXPECT_EQ(pick(list, "linux", "x64"), "num");
  Json bare = Json::parse(R"([{"name": "x", "platform": "linux", "arch": "arm64"}, {"name": "bare"}])");
  EXPECT_EQ(pick(bare, "any", "any"), "bare");
  // "universal" serves its own platform only, never as a platform-neutral asset.
  Json uni = Json::parse(R"([{"name": "u", "platform": "macos", "arch": "universal"}])");
  EXPECT_EQ(pick(uni, "linux", "x64"), "-");
  EXPECT_EQ(pick(Json::array(), "linux", "x64"), "-");
  EXPECT_EQ(pick(Json::object(), "linux", "x64"), "-");
}

TEST(ResolveAsset, ReturnsTheElementItself) {
  Json::array_t list = {Json{{"platform", "linux"}, {"arch", "x64"}, {"url", "/d/1"}}};
  // Comparing addresses rather than names requires the result to point into list, not at a copy.
  EXPECT_EQ(resolve_asset(list, "linux", "x64"), &list[0]);
}
