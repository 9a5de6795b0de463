// The build verb's pure pieces: the hints of a plan that needs a build,
// the output inside the source, and its private working folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.hpp"
#include "commands/pkg/build.hpp"
#include "hint_list.hpp"
#include "registry_test.hpp"
#include "util/error.hpp"

namespace fs = std::filesystem;
using namespace commands::pkg;

using testsupport::codes;

namespace {

// A recipe array is joined with " && ", and its non-string element 3 is dropped. A string recipe
// gets the generic action instead. A missing builder is shown as "someone". single_vouch adds the
// no-consensus remark. A null vouched object gives only the NEEDS_BUILD hint.
TEST(PkgBuildPlan, NeedsBuildHints) {
  auto hs = build::needs_build_hints(
      {{"recipe", {"make", 3, "make install"}},
       {"vouched", {{"builder", "ann"}, {"sha256", std::string(64, 'a')}, {"single_vouch", true}}}},
      "o/s", "1.0.0");
  ASSERT_EQ(codes(hs), (std::vector<std::string>{"NEEDS_BUILD", "BUILD_PROVENANCE"}));
  EXPECT_EQ(hs[0].message,
            "no prebuilt binary for this platform; o/s@1.0.0 declares a build recipe to run from source");
  EXPECT_EQ(hs[0].action, "in the unpacked source, run: make && make install");
  EXPECT_EQ(hs[1].message, "a single-vouch build exists (by ann, sha aaaaaaaaaaaa): promoted on one build, no "
                           "cross-builder consensus");
  auto plain = build::needs_build_hints({{"recipe", "make"}, {"vouched", {{"sha256", "abc"}}}}, "s", "2");
  EXPECT_EQ(plain[0].action, "run the steps in `recipe` from the unpacked source, then vouch the artifact");
  EXPECT_EQ(plain[1].message, "a vouched build exists (by someone, sha abc)");
  EXPECT_EQ(build::needs_build_hints({{"vouched", nullptr}}, "s", "2").size(), 1u);
}

// The provenance hint shows the first twelve characters of the sha, never
// a character cut in half.
TEST(PkgBuildPlan, ProvenanceShaKeepsTwelveCharacters) {
  // Builds multibyte strings by repeating s n times.
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    Json sha;
    std::string shown;
  };
  // The cut counts code points, not bytes. Thirteen "é" (2 bytes each) keep twelve. "ab" plus
  // eleven "€" keeps ten "€", for twelve characters in all. Two emoji plus "a" are only three
  // characters, so they are kept whole. A non-string sha shows as empty.
  const Case cases[] = {
      {std::string(64, 'f'), std::string(12, 'f')},       {"abc", "abc"},
      {times("\u00E9", 13), times("\u00E9", 12)},         {"ab" + times("\u20AC", 11), "ab" + times("\u20AC", 10)},
      {"\U0001F600\U0001F600a", "\U0001F600\U0001F600a"}, {42, ""},
  };
  for (const auto& c : cases) {
    auto hs = build::needs_build_hints({{"vouched", {{"builder", "b"}, {"sha256", c.sha}}}}, "s", "1");
    ASSERT_EQ(hs.size(), 2u);
    EXPECT_EQ(hs[1].message, "a vouched build exists (by b, sha " + c.shown + ")") << c.sha.dump();
  }
}

// "." resolves to the source root itself. A path missing at the root is found under the single
// top-level folder ("only"). Once a second top-level entry exists, the lookup fails with an error
// that names the output and the root.
TEST(PkgBuildPlan, ResolveOutput) {
  testsupport::TempDir src;
  src.write("only/bin/tool", "x");
  EXPECT_EQ(build::resolve_output(src.path(), "."), src.path() / ".");
  EXPECT_EQ(build::resolve_output(src.path(), "bin/tool"), src.path() / "only" / "bin/tool");
  src.write("second/x", "");
  try {
    build::resolve_output(src.path(), "bin/tool");
    ADD_FAILURE();
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "build finished but the declared output 'bin/tool' was not found under " + src.path().string());
  }

  // Private work folders: mode 0700, under TMPDIR, removed unless kept.
  testsupport::TempDir tmp;
  testsupport::EnvGuard env;
  // TMPDIR points at a fresh folder so that the parent of the PrivateDir can be checked exactly.
  env.set("TMPDIR", tmp.path().string());
  fs::path gone;
  {
    build::PrivateDir d("x-");
    gone = d.path();
    EXPECT_EQ(d.path().parent_path(), tmp.path());
    EXPECT_EQ(fs::status(d.path()).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // Leaving the scope removed the working folder.
  EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
