// Asset selection for download/verify, unsafe asset file names, and the
// hints upload derives from the registry's reply.
#include <gtest/gtest.h>

#include "commands/release/assets.hpp"
#include "util/error.hpp"

namespace release = commands::release;

namespace {

Json asset(std::optional<std::string> platform, std::optional<std::string> arch, const std::string& name) {
  Json a = {{"filename", name}, {"download_url", "/dl/" + name}, {"sha256", "sha256-x"}};
  if (platform) a["platform"] = *platform;
  if (arch) a["arch"] = *arch;
  return a;
}

std::vector<std::string> names(const std::vector<release::SelectedAsset>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(s.filename);
  return out;
}

TEST(ReleaseAssets, SelectionByPlatformAndArch) {
  Json listing = {{"assets",
                   {asset("linux", "x64", "lx"), asset("linux", "arm64", "la"), asset("macos", "universal", "mu"),
                    asset("any", "any", "aa"), asset(std::nullopt, std::nullopt, "none"),
                    asset("windows", "x64", "wx")}}};
  using Names = std::vector<std::string>;
  struct Case {
    std::optional<std::string> platform, arch;
    Names want;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, std::nullopt, {"lx", "la", "mu", "aa", "none", "wx"}},
           {"linux", std::nullopt, {"lx", "la", "aa", "none"}},
           {"Darwin", std::nullopt, {"mu", "aa", "none"}},
           {"any", std::nullopt, {"aa", "none"}},
           {std::nullopt, "x64", {"lx", "mu", "aa", "none", "wx"}},
           // The arch text is compared unchanged: no folding.
           {std::nullopt, "AMD64", {"mu", "aa", "none"}},
           {"linux", "arm64", {"la", "aa", "none"}},
       })
    EXPECT_EQ(names(release::select_assets(listing, c.platform, c.arch)), c.want)
        << c.platform.value_or("-") << " " << c.arch.value_or("-");

  auto sel = release::select_assets(listing, std::nullopt, std::nullopt);
  EXPECT_EQ(sel[4].platform, "any");
  EXPECT_EQ(sel[4].arch, "any");
  EXPECT_EQ(sel[0].url, "/dl/lx");
  EXPECT_EQ(sel[0].sha256, "sha256-x");
}

TEST(ReleaseAssets, SelectionPassesOverAssetsWithoutARegistryPath) {
  Json listing = {{"assets",
                   {{{"filename", "ok"}, {"download_url", "/dl/ok"}},
                    {{"filename", "missing"}},
                    {{"filename", "empty"}, {"download_url", ""}},
                    {{"filename", "number"}, {"download_url", 7}},
                    {{"filename", "other-host"}, {"download_url", "https://evil.example/x"}},
                    {{"filename", "scheme-relative"}, {"download_url", "//evil.example/x"}},
                    {{"filename", "relative"}, {"download_url", "dl/x"}},
                    {{"download_url", "/dl/unnamed"}, {"filename", 5}, {"platform", 1}, {"sha256", false}}}}};
  auto sel = release::select_assets(listing, std::nullopt, std::nullopt);
  ASSERT_EQ(names(sel), (std::vector<std::string>{"ok", "asset"}));
  EXPECT_EQ(sel[1].platform, "any");
  EXPECT_EQ(sel[1].sha256, "");

  for (const Json& body : {Json::object(), Json{{"assets", "x"}}, Json::array(), Json{{"assets", Json::array()}}})
    EXPECT_TRUE(release::select_assets(body, "linux-x64", std::nullopt).empty()) << body.dump();
  // The platform text is judged once there is an asset to judge.
  EXPECT_THROW(release::select_assets(listing, "linux-x64", std::nullopt), util::Error);
}

TEST(ReleaseAssets, UnsafeFileNames) {
  for (const char* ok : {"tool", "bin/tool", "a/b/c.tar.gz", "..tool", "tool..", ".hidden", "sp ace", "back\\slash"})
    EXPECT_TRUE(release::is_safe_asset_name(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "/etc/passwd", "../x", "a/../../x", "a/..", "./x", "a/./b", "a//b", "a/",
                          std::string("a\0b", 3)})
    EXPECT_FALSE(release::is_safe_asset_name(bad)) << bad;
}

TEST(ReleaseAssets, MismatchedTags) {
  Json assets = {
      {{"filename", "a"}, {"platform", "linux"}, {"arch", "x64"}},
      {{"filename", "b"}, {"platform", "linux"}, {"arch", "arm64"}},
      {{"filename", "c"}},
      {{"platform", "Linux"}, {"arch", "x64"}},
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(release::mismatched_asset_tags(assets, "linux", "x64"),
            (Lines{"b (stored linux/arm64)", "c (stored none/none)", "? (stored Linux/x64)"}));
  EXPECT_EQ(release::mismatched_asset_tags(assets, "linux", std::nullopt),
            (Lines{"c (stored none/none)", "? (stored Linux/x64)"}));
  EXPECT_EQ(release::mismatched_asset_tags(assets, std::nullopt, "arm64"),
            (Lines{"a (stored linux/x64)", "c (stored none/none)", "? (stored Linux/x64)"}));
  EXPECT_TRUE(release::mismatched_asset_tags(assets, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(release::mismatched_asset_tags(nullptr, "linux", "x64").empty());
  EXPECT_TRUE(release::mismatched_asset_tags(Json::object(), "linux", "x64").empty());
}

std::vector<std::string> codes(const hints::Hints& hs) {
  std::vector<std::string> out;
  for (const auto& h : hs) out.push_back(h.code);
  return out;
}

TEST(ReleaseAssets, UploadHints) {
  using Codes = std::vector<std::string>;
  Json reply = {{"assets",
                 {{{"filename", "a.tgz"}, {"platform", "linux"}, {"arch", "any"}},
                  {{"filename", "b.tgz"}, {"platform", "linux"}},
                  {{"filename", "c.tgz"}, {"platform", "linux"}, {"arch", "x64"}},
                  {{"platform", "linux"}, {"arch", "any"}}}}};

  auto none = release::upload_hints(reply, "alice/tool", "1.0.0", std::nullopt, std::nullopt);
  ASSERT_EQ(codes(none), (Codes{"RELEASE_ASSET_MODEL", "ARCH_UNSET"}));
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
  ASSERT_EQ(codes(only_arch), (Codes{"RELEASE_ASSET_MODEL", "ASSET_TAG_NOT_APPLIED"}));
  EXPECT_EQ(only_arch[1].message,
            "asked for (unset)/x64 but the registry stored: a.tgz (stored linux/any), b.tgz (stored linux/none), ? "
            "(stored linux/any)");
  EXPECT_EQ(only_arch[1].cmd, "vorn-wiki release platform alice/tool 1.0.0 <platform> --from any");
  EXPECT_EQ(only_arch[1].action, "the tag you passed was not applied, so this asset may be served to the wrong hosts "
                                 "-- re-tag it, then confirm with `release assets`");

  // A platform without an arch: both the catch-all scan and the platform check run.
  auto windows = release::upload_hints(reply, "alice/tool", "1.0.0", "windows", std::nullopt);
  EXPECT_EQ(codes(windows), (Codes{"RELEASE_ASSET_MODEL", "ARCH_UNSET", "ASSET_TAG_NOT_APPLIED"}));
  EXPECT_NE(windows[0].message.find("tagged 'windows'"), std::string::npos);
  EXPECT_EQ(windows[2].message.rfind("asked for windows/(unset) but the registry stored: a.tgz (stored linux/any)", 0),
            0u);

  auto agreed = release::upload_hints({{"assets", {{{"filename", "c"}, {"platform", "linux"}, {"arch", "x64"}}}}},
                                      "a/b", "1", "linux", "x64");
  EXPECT_EQ(codes(agreed), (Codes{"RELEASE_ASSET_MODEL"}));
  EXPECT_EQ(codes(release::upload_hints({{"ok", true}}, "a/b", "1", "linux", std::nullopt)),
            (Codes{"RELEASE_ASSET_MODEL"}));
  EXPECT_EQ(codes(release::upload_hints({{"ok", true}}, "a/b", "1", std::nullopt, std::nullopt)),
            (Codes{"RELEASE_ASSET_MODEL"}));
}

}  // namespace
