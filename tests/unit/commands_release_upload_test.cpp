// What `release upload` derives from the registry's reply: assets whose
// platform or arch tags differ from the ones asked for, and the hints.
#include <gtest/gtest.h>

#include "commands/release/assets.hpp"
#include "hint_list.hpp"

namespace release = commands::release;
using Names = std::vector<std::string>;

namespace {

TEST(ReleaseAssets, MismatchedTags) {
  Json assets = {
      {{"filename", "a"}, {"platform", "linux"}, {"arch", "x64"}},
      {{"filename", "b"}, {"platform", "linux"}, {"arch", "arm64"}},
      {{"filename", "c"}},
      {{"platform", "Linux"}, {"arch", "x64"}},
  };
  using Lines = std::vector<std::string>;
  // An asset is listed when a stored tag differs from an asked-for axis, compared exactly, so
  // "Linux" is not "linux". Only the axes asked for are compared. A missing filename shows as "?"
  // and a missing tag as "none".
  EXPECT_EQ(release::mismatched_asset_tags(assets, "linux", "x64"),
            (Lines{"b (stored linux/arm64)", "c (stored none/none)", "? (stored Linux/x64)"}));
  EXPECT_EQ(release::mismatched_asset_tags(assets, "linux", std::nullopt),
            (Lines{"c (stored none/none)", "? (stored Linux/x64)"}));
  EXPECT_EQ(release::mismatched_asset_tags(assets, std::nullopt, "arm64"),
            (Lines{"a (stored linux/x64)", "c (stored none/none)", "? (stored Linux/x64)"}));
  // No asked axes, a null body or an object instead of an asset array gives an empty list.
  EXPECT_TRUE(release::mismatched_asset_tags(assets, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(release::mismatched_asset_tags(nullptr, "linux", "x64").empty());
  EXPECT_TRUE(release::mismatched_asset_tags(Json::object(), "linux", "x64").empty());
}

TEST(ReleaseAssets, UploadHints) {
  using Codes = std::vector<std::string>;
  Json reply = {{"assets",
                 {{{"filename", "a.tgz"}, {"platform", "linux"}, {"arch", "any"}},
                  {{"filename", "b.tgz"}, {"platform", "linux"}},
                  {{"filename", "c.tgz"}, {"platform", "linux"}, {"arch", "x64"}},
                  {{"platform", "linux"}, {"arch", "any"}}}}};

  auto none = release::upload_hints(reply, "alice/tool", "1.0.0", std::nullopt, std::nullopt);
  // RELEASE_ASSET_MODEL comes first in every case here, at info level with no action or command.
  // With no arch given, ARCH_UNSET warns about named assets stored with arch any or none; the
  // unnamed any entry is not listed.
  ASSERT_EQ(testsupport::codes(none), (Codes{"RELEASE_ASSET_MODEL", "ARCH_UNSET"}));
  EXPECT_EQ(none[0].level, hints::HintLevel::info);
  EXPECT_EQ(none[0].message.rfind("uploaded a downloadable asset tagged 'any'. Release assets are anonymously", 0), 0u);
  EXPECT_FALSE(none[0].action || none[0].cmd);
  EXPECT_EQ(none[1].level, hints::HintLevel::warn);
  EXPECT_EQ(none[1].message,
            "stored with arch 'any': a.tgz, b.tgz -- no --arch was given and the filename carried no arch, so the "
            "asset makes no arch claim");
  EXPECT_EQ(none[1].action.value_or("").rfind("if it is a compiled binary, tag it: --arch x64 | arm64 | universal", 0),
            0u);

  auto only_arch = release::upload_hints(reply, "alice/tool", "1.0.0", std::nullopt, "x64");
  // Once an arch is given, ARCH_UNSET is gone and mismatches are reported instead, with "(unset)"
  // for the axis not asked for and each asset's stored tags, "none" when absent.
  ASSERT_EQ(testsupport::codes(only_arch), (Codes{"RELEASE_ASSET_MODEL", "ASSET_TAG_NOT_APPLIED"}));
  EXPECT_EQ(only_arch[1].message,
            "asked for (unset)/x64 but the registry stored: a.tgz (stored linux/any), b.tgz (stored linux/none), ? "
            "(stored linux/any)");
  EXPECT_EQ(only_arch[1].cmd, "vorn-wiki release platform alice/tool 1.0.0 <platform> --from any");
  EXPECT_EQ(only_arch[1].action, "the tag you passed was not applied, so this asset may be served to the wrong hosts "
                                 "-- re-tag it, then confirm with `release assets`");

  // A platform without an arch: both the catch-all scan and the platform check run.
  auto windows = release::upload_hints(reply, "alice/tool", "1.0.0", "windows", std::nullopt);
  // A platform alone yields all three hints, and the model hint names the asked platform instead
  // of any.
  EXPECT_EQ(testsupport::codes(windows), (Codes{"RELEASE_ASSET_MODEL", "ARCH_UNSET", "ASSET_TAG_NOT_APPLIED"}));
  EXPECT_NE(windows[0].message.find("tagged 'windows'"), std::string::npos);
  EXPECT_EQ(windows[2].message.rfind("asked for windows/(unset) but the registry stored: a.tgz (stored linux/any)", 0),
            0u);

  auto agreed = release::upload_hints({{"assets", {{{"filename", "c"}, {"platform", "linux"}, {"arch", "x64"}}}}},
                                      "a/b", "1", "linux", "x64");
  // When the stored tags agree, or the reply has no assets, only the model hint remains, whether
  // or not a platform was asked for.
  EXPECT_EQ(testsupport::codes(agreed), (Codes{"RELEASE_ASSET_MODEL"}));
  EXPECT_EQ(testsupport::codes(release::upload_hints({{"ok", true}}, "a/b", "1", "linux", std::nullopt)),
            (Codes{"RELEASE_ASSET_MODEL"}));
  EXPECT_EQ(testsupport::codes(release::upload_hints({{"ok", true}}, "a/b", "1", std::nullopt, std::nullopt)),
            (Codes{"RELEASE_ASSET_MODEL"}));
}

}  // namespace
