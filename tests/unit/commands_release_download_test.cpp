// Asset selection for download/verify.
#include <gtest/gtest.h>

#include "commands/release/assets.hpp"
#include "util/error.hpp"

namespace release = commands::release;
using Names = std::vector<std::string>;

namespace {

// Builds a listing entry with a registry-relative download path. Platform and arch are set only
// when given, so untagged assets can be tested.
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
  Json listing = {
      {"assets",
       {asset("linux", "x64", "lx"), asset("linux", "arm64", "la"), asset("macos", "universal", "mu"),
        asset("any", "any", "aa"), asset(std::nullopt, std::nullopt, "none"), asset("windows", "x64", "wx")}}};
  struct Case {
    std::optional<std::string> platform, arch;
    Names want;
  };
  // Listing order is kept. A platform keeps its own assets plus those tagged any and untagged
  // ones; "Darwin" normalizes to macos. An arch keeps its own, universal, any and untagged. Asking
  // for platform any keeps only any and untagged.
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
  // The untagged asset, index 4, is reported as any/any. The url and sha256 are copied unchanged.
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
  // Only download_url strings that begin with a single slash survive: a missing, empty,
  // non-string, scheme-relative, absolute or relative value drops the entry. A non-string filename
  // becomes "asset", a non-string platform becomes "any", and a non-string sha256 becomes empty.
  auto sel = release::select_assets(listing, std::nullopt, std::nullopt);
  ASSERT_EQ(names(sel), (std::vector<std::string>{"ok", "asset"}));
  EXPECT_EQ(sel[1].platform, "any");
  EXPECT_EQ(sel[1].sha256, "");

  // None of these bodies has a non-empty assets array, so each gives an empty result even with
  // "linux-x64", which holds an arch part.
  for (const Json& body : {Json::object(), Json{{"assets", "x"}}, Json::array(), Json{{"assets", Json::array()}}})
    EXPECT_TRUE(release::select_assets(body, "linux-x64", std::nullopt).empty()) << body.dump();
  // The platform text is judged once there is an asset to judge.
  EXPECT_THROW(release::select_assets(listing, "linux-x64", std::nullopt), util::Error);
}

}  // namespace
