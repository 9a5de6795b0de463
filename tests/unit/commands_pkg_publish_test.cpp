// The pure pieces of publishing: the lint gate, media and prose
// advisories, and the owner of a publish answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_runner.hpp"
#include "commands/pkg/publish.hpp"
#include "hint_list.hpp"
#include "registry_test.hpp"
#include "util/error.hpp"

namespace fs = std::filesystem;
using namespace commands::pkg;

using testsupport::codes;

namespace {

TEST(PkgPublishAdvisories, LintGate) {
  using core::lint::Finding;
  std::vector<std::string> warnings;
  // With skip set to false, any blocking finding returns a stop: a JSON body for the lint stage
  // that lists only the blocking messages, in input order, together with the hints to show.
  auto stop = publish::lint_gate({Finding::blocking("A: one"), Finding::warning("W: w"), Finding::blocking("B: two")},
                                 false, warnings);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->first.dump(), R"({"stage":"lint","errors":["A: one","B: two"]})");
  // There is one LINT hint per finding, then a SKIP_LINT hint that offers the skip flag. The
  // warning's hint comes after both blocking ones, at index 2, and keeps its own message at warn
  // level.
  EXPECT_EQ(codes(stop->second), (std::vector<std::string>{"LINT", "LINT", "LINT", "SKIP_LINT"}));
  EXPECT_EQ(stop->second[2].level, hints::HintLevel::warn);
  EXPECT_EQ(stop->second[2].message, "W: w");
  EXPECT_EQ(stop->second[3].cmd, "vorn-wiki pkg publish --skip-lint");

  // Skipping drops blocking findings entirely; warnings stay for the report.
  warnings.clear();
  // With skip set to true, no stop comes back even though a blocking finding is present. Only the
  // non-blocking brace-built finding reaches the out-parameter, which was cleared first so it
  // holds only this call's output.
  EXPECT_FALSE(publish::lint_gate({Finding::blocking("A"), Finding{"W3", 3}}, true, warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{"W3"});
}

TEST(PkgPublishAdvisories, MediaHintAndSkillLayoutFilter) {
  testsupport::TempDir dir;
  // Worked sizes: 1000 + 600 = 1600 bytes shows as 2 KB, and a lone 512-byte file shows as 1 KB
  // rather than 0.
  dir.write("a.png", std::string(1000, 'a'));
  dir.write("b.mp4", std::string(600, 'b'));
  dir.write("half.png", std::string(512, 'c'));
  // An empty list of excluded files yields no hint at all.
  EXPECT_FALSE(publish::media_excluded_hint(dir.path(), {}));
  // A listed file that does not exist on disk, such as gone.png, is still named and counted among
  // the 3.
  auto two = publish::media_excluded_hint(dir.path(), {"a.png", "b.mp4", "gone.png"});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->message, "kept 3 page-asset media file(s) (2 KB) out of the tarball: a.png, b.mp4, gone.png");
  EXPECT_EQ(two->action, "hero/screenshots/videos are page assets served from the page, not install payload; pass "
                         "--include-media if a package genuinely needs one at runtime");
  EXPECT_NE(publish::media_excluded_hint(dir.path(), {"half.png"})->message.find("(1 KB)"), std::string::npos);

  hints::Hints hs{hints::Hint::info("SKILL_LAYOUT", "a"), hints::Hint::info("DECLARE_DEPS", "b"),
                  hints::Hint::info("SKILL_LAYOUT", "c"), hints::Hint::info("SKILL_LAYOUTS", "d")};
  // Only hints whose code is exactly SKILL_LAYOUT are removed, and the rest keep their order.
  // SKILL_LAYOUTS survives, so the match is not by prefix.
  publish::drop_skill_layout_hints(hs);
  EXPECT_EQ(codes(hs), (std::vector<std::string>{"DECLARE_DEPS", "SKILL_LAYOUTS"}));
}

TEST(PkgPublishAdvisories, ProseAdvisoryRunsTheLinterPerFile) {
  testsupport::TempDir dir, bin;
  testsupport::EnvGuard env;
  // Putting bin first on PATH makes the script written below the prose-lint that gets run.
  env.set("PATH", bin.path().string() + ":/usr/bin:/bin");
  // The stand-in logs its arguments and answers from REPORT_<file>.
  bin.write("prose-lint",
            "#!/bin/sh\necho \"$*\" >> \"" + (bin.path() / "calls").string() + "\"\ncase \"$2\" in *README.md) cat \"" +
                (bin.path() / "readme.json").string() + "\";; *) cat \"" + (bin.path() / "skill.json").string() +
                "\";; esac\nexit 3\n",
            fs::perms(0755));
  struct Case {
    std::string readme_report;
    std::vector<std::string> messages;
  };
  const std::string tail =
      ". This reads AI-written; rewrite per the prose-style skill (no em-dashes, no AI-tells). See "
      "line:col with the command below.";
  // Counts map error to em-dash, warn to AI-tell and info to filler, singular for 1 and plural
  // otherwise, and zero counts are left out. No hint comes back when every count is negative,
  // fractional or text, or when the output is not JSON.
  std::vector<Case> cases = {
      {R"({"data":{"counts":{"error":1,"warn":2,"info":0}}})", {"README.md: 1 em-dash, 2 AI-tells" + tail}},
      {R"({"data":{"counts":{"error":2,"warn":1,"info":3}}})", {"README.md: 2 em-dashes, 1 AI-tell, 3 filler" + tail}},
      {R"({"data":{"counts":{"error":-1,"warn":1.5,"info":"3"}}})", {}},
      {"not json", {}},
  };
  dir.write("README.md", "# x\n");
  // SKILL.md does not exist yet, so only README.md is linted in these rounds.
  bin.write("skill.json", "{}");
  for (const auto& c : cases) {
    bin.write("readme.json", c.readme_report);
    // The call log is removed so that each round checks only its own calls.
    fs::remove(bin.path() / "calls");
    auto hs = publish::prose_advisory(dir.path());
    std::vector<std::string> messages;
    for (const auto& h : hs) {
      messages.push_back(h.message);
      // The hint's command names the bare file name, not the absolute path the linter was given.
      EXPECT_EQ(h.cmd, "prose-lint README.md");
      EXPECT_EQ(h.level, hints::HintLevel::warn);
    }
    EXPECT_EQ(messages, c.messages);
    // Exactly one call per round, with --json and the absolute README path.
    EXPECT_EQ(testsupport::slurp(bin.path() / "calls"), "--json " + (dir.path() / "README.md").string() + "\n");
  }
  // Both files: README's hint first, the bare file name in each.
  dir.write("SKILL.md", "s");
  bin.write("skill.json", R"({"data":{"counts":{"info":1}}})");
  // A report holding only info: 1 gives "1 filler", so missing error and warn counts act as zero.
  EXPECT_EQ(publish::prose_advisory(dir.path()).back().message, "SKILL.md: 1 filler" + tail);
  // No linter installed: no hints at all.
  fs::remove(bin.path() / "prose-lint");
  // skill.json would still produce a hint, so the empty result here comes from the missing program
  // alone.
  EXPECT_TRUE(publish::prose_advisory(dir.path()).empty());
  // Neither file: nothing runs.
  testsupport::TempDir empty;
  EXPECT_TRUE(publish::prose_advisory(empty.path()).empty());
}

TEST(PkgPublishAdvisories, OwnerOfAPublishAnswer) {
  struct Case {
    Json body;
    std::optional<std::string> org;
    std::optional<std::string> owner;
  };
  // Precedence shown by these cases: an owner field beats the url, and a name of the form
  // owner/slug beats the org argument. A name of "/tool" gives an empty owner. A url's first
  // segment is used after extra slashes are skipped, but "/tool" alone gives nothing. The org
  // argument fills in when the body names no owner, and a non-object body gives nothing.
  std::vector<Case> cases = {
      {{{"owner", "acme"}, {"url", "/other/tool"}}, std::nullopt, "acme"},
      {{{"name", "team/tool"}}, "org", "team"},
      {{{"name", "/tool"}}, std::nullopt, ""},
      {{{"url", "/tool"}}, std::nullopt, std::nullopt},
      {{{"url", "//acme/tool/"}}, std::nullopt, "acme"},
      {{{"url", "/tool"}}, "acme", "acme"},
      {Json::object(), "acme", "acme"},
      {Json::array(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(publish::published_owner(c.body, "tool", c.org), c.owner) << c.body.dump();
}

}  // namespace
