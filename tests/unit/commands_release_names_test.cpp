// Platform and arch names of release assets, and the owner-qualified
// reference of the package routes.
#include <gtest/gtest.h>

#include "commands/release/names.hpp"
#include "util/error.hpp"

namespace release = commands::release;

namespace {

// Runs fn and expects a util::Error whose chain has one entry, returning its message. If nothing
// is thrown it records a failure and returns empty; other exception types propagate.
template <class Fn> std::string refusal(Fn&& fn) {
  try {
    fn();
  } catch (const util::Error& e) {
    EXPECT_EQ(e.chain().size(), 1u) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "not refused";
  return {};
}

std::string bad_arch(const std::string& shown) {
  return "invalid arch '" + shown + "': use x64 | arm64 | universal | any";
}
std::string bad_platform(const std::string& shown) {
  return "invalid platform '" + shown + "': use any | windows | macos | linux";
}

TEST(ReleaseNames, ArchTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Input is trimmed, including the Unicode spaces in the sixth case, and case-folded. amd64,
  // x86_64 and x86-64 become x64, and aarch64 becomes arm64.
  for (auto c : std::vector<Case>{{"x64", "x64"},
                                  {"amd64", "x64"},
                                  {" AMD64 ", "x64"},
                                  {"X86_64", "x64"},
                                  {"x86-64", "x64"},
                                  {"\t\xE2\x80\x83x64\xC2\xA0", "x64"},  // Unicode spaces trimmed
                                  {"arm64", "arm64"},
                                  {"AArch64", "arm64"},
                                  {"Universal", "universal"},
                                  {"ANY", "any"}})
    EXPECT_EQ(release::normalize_arch(c.in), c.out) << c.in;

  struct Bad {
    const char* in;
    std::string shown;
  };
  // The refusal shows the input trimmed and lower-cased, so all-space input shows as empty. Inner
  // spaces are kept and make "x 64" invalid.
  for (const auto& c : std::vector<Bad>{{"arm", "arm"},
                                        {"x86", "x86"},
                                        {"i686", "i686"},
                                        {"ARMv7", "armv7"},
                                        {"x 64", "x 64"},
                                        {"", ""},
                                        {"  ", ""},
                                        {" \xC3\x84RM ", "\xC3\xA4rm"}})  // full Unicode lower-casing in the message
    EXPECT_EQ(refusal([&] { release::normalize_arch(c.in); }), bad_arch(c.shown)) << c.in;
}

TEST(ReleaseNames, SplitPlatformTable) {
  struct Case {
    const char* in;
    const char* platform;
    std::optional<std::string> arch;
  };
  // The platform part is accepted when it begins with a known platform word (linux64, darwin23,
  // winter, macintosh). The arch, if any, follows the first hyphen and is trimmed and normalized.
  // An underscore does not split, so "linux_x64" gets no arch.
  for (const auto& c : std::vector<Case>{{"Linux", "linux", std::nullopt},
                                         {" Darwin ", "macos", std::nullopt},
                                         {"MacOS-AArch64", "macos", "arm64"},
                                         {"linux-x86-64", "linux", "x64"},
                                         {"osx-universal", "macos", "universal"},
                                         {"any-x64", "any", "x64"},
                                         {"linux64", "linux", std::nullopt},
                                         {"macintosh", "macos", std::nullopt},
                                         {"darwin23", "macos", std::nullopt},
                                         {"win32", "windows", std::nullopt},
                                         {"windows", "windows", std::nullopt},
                                         {"winter", "windows", std::nullopt},
                                         {"linux_x64", "linux", std::nullopt},
                                         {"linux- amd64 ", "linux", "x64"}}) {
    auto r = release::split_platform(c.in);
    EXPECT_EQ(r.platform, c.platform) << c.in;
    EXPECT_EQ(r.arch, c.arch) << c.in;
  }

  struct Bad {
    const char* in;
    std::string message;
  };
  // A bad platform part shows the whole input untouched, including spaces and case. A bad arch
  // part shows only that part, so a trailing hyphen gives an empty arch.
  for (const auto& c : std::vector<Bad>{{"anything", bad_platform("anything")},
                                        {"lin", bad_platform("lin")},
                                        {"", bad_platform("")},
                                        {"mac-os", bad_arch("os")},
                                        {"linux-", bad_arch("")},
                                        {"-x64", bad_platform("-x64")},
                                        {"x86_64-linux", bad_platform("x86_64-linux")},
                                        {" Solaris-X64 ", bad_platform(" Solaris-X64 ")},
                                        // The platform part is judged first.
                                        {"solaris-bogus", bad_platform("solaris-bogus")}})
    EXPECT_EQ(refusal([&] { release::split_platform(c.in); }), c.message) << c.in;
}

TEST(ReleaseNames, NormalizePlatformRefusesAnArchPart) {
  EXPECT_EQ(release::normalize_platform("Windows"), "windows");
  EXPECT_EQ(release::normalize_platform(" ANY "), "any");
  // A valid arch part is refused with both axes normalized, so the message can suggest the bare
  // platform flag.
  EXPECT_EQ(refusal([] { release::normalize_platform("linux-amd64"); }),
            "'linux-amd64' names an arch (x64) but this flag sets only the platform axis: pass --platform linux and "
            "set the arch separately");
  EXPECT_EQ(refusal([] { release::normalize_platform(" Darwin-ARM64"); }),
            "' Darwin-ARM64' names an arch (arm64) but this flag sets only the platform axis: pass --platform macos "
            "and set the arch separately");
  // An invalid arch part gets the arch refusal, and an unknown platform gets the platform refusal.
  EXPECT_EQ(refusal([] { release::normalize_platform("linux-foo"); }), bad_arch("foo"));
  EXPECT_EQ(refusal([] { release::normalize_platform("bsd"); }), bad_platform("bsd"));
}

TEST(ReleaseNames, OwnedSegmentRefusesABareSlug) {
  // Without a slash the reference is refused, naming the verb after "release" and reusing the slug
  // in the suggested search.
  EXPECT_EQ(refusal([] { release::pkg_seg_owned("tool", "assets"); }),
            "`release assets` needs an owner-qualified reference (<owner>/<slug>), got the bare slug 'tool'. Bare "
            "slugs misparse on the release routes and come back as a confusing \"not found\". Find the owner with: "
            "vorn-wiki discover search -q tool");
  // An accepted reference is returned unchanged.
  EXPECT_EQ(release::pkg_seg_owned("alice/tool", "upload").text, "alice/tool");
  // An empty owner still counts as owner-qualified.
  EXPECT_EQ(release::pkg_seg_owned("/tool", "upload").text, "/tool");
}

}  // namespace
