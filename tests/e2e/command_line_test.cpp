// The command-line layer under every verb: words as the operating system
// passed them, text values that must be UTF-8, path values kept byte for
// byte, greedy options against required positionals, and "-"-led values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.hpp"
#include "commands/mod.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using testsupport::Reply;

struct CommandLine : testsupport::RegistryTest {};

const std::string k_bad = "\xff";  // never valid in UTF-8

std::string shown(const Args& args) {
  std::string out;
  for (const auto& a : args) out += a + " ";
  return out;
}

// One row per shape of text value (option, attached value, positional,
// list, catch-all word, trailing message word, alias expansion), across the
// verb groups, including values the verbs later use as file names: the
// parser refuses each before anything is sent, read or written.
TEST_F(CommandLine, InvalidUtf8InATextValueIsAUsageErrorBeforeAnything) {
  const std::vector<Args> cases = {
      {"issue", "create", "o/p", "--title", k_bad},
      {"issue", "create", "o/p", "--title", "T", "--body-file", k_bad + "body.md"},
      {"issue", "create", "o/p", "--title", "T", "--image", k_bad + ".png"},
      {"issue", "comment", "42", "--body=" + k_bad},
      {"issue", "triage", "42", "--label", "a", "--label", k_bad},
      {"issue", "list", "o/" + k_bad},
      {"pr", "create", "o/p", "--title", "T", "--files", "a.md", k_bad + ".md"},
      {"pr", "comment", "12", "-b", "hi", "--image", k_bad},
      {"pkg", "publish", "--version", "1.0." + k_bad},
      {"pkg", "install", "o/" + k_bad},
      {"pkg", "init", k_bad},
      {"pkg", "pack", "--out", k_bad},
      {"pkg", "link", "o/p", "--path", k_bad},
      {"pkg", "notes", "o/p@1.0.0", "--file", k_bad},
      {"pkg", "frobnicate", "x", k_bad},                // catch-all words
      {"pkg", "deprecate", "o/p@1.0.0", "old", k_bad},  // message words
      {"pkg", "dist-tag", "add", "o/p@1.0.0", k_bad},
      {"repo", "clone", "o/p", "--dir", k_bad},
      {"repo", "push", "o/p", "--files", k_bad, "-m", "x"},
      {"repo", "show", "o/p", k_bad},
      {"release", "upload", "o/p", "1.0.0", "a.tgz", k_bad + ".tgz"},
      {"release", "download", "o/p", "1.0.0", "--out", k_bad},
      {"release", "notes", "o/p", "1.0.0", "--file", k_bad},
      {"release", "edit", "o/p", "1.0.0", "--title", k_bad, "--changelog-file", "notes.md"},
      {"page", "hero", "o/p", "--image", k_bad + ".png"},
      {"page", "create", "s", "--type", "app", "--brief", k_bad},
      {"discover", "search", "-q", k_bad},
      {"discover", "triggers", "o/p", "--add", "a", k_bad},
      {"admin", "score", "o/p", "--adjust", "-5", "--reason", k_bad},
      {"admin", "scoring", "--set", "stars=" + k_bad},
      {"family", "add-child", "o/p", k_bad},
      {"shortcut", "claim", k_bad, "o/p"},
      {"breadcrumb", "post", "o/p", "--label", k_bad},
      {"secret", "set", "o/p", "K", k_bad},
      {"notifications", "list", "--since", k_bad},
      {"watch", k_bad},
      {"api", "/api/x", "--body", k_bad},
      {"auth", "token", "--set", k_bad},
      {"config", "set-registry", "http://" + k_bad},
      {"alias", "set", "x", "pkg", k_bad},
      {"skills", "install", k_bad},
  };
  for (const auto& args : cases) {
    testsupport::TempDir cwd;
    auto r = sb.run_here(args, "", cwd.path());
    EXPECT_EQ(r.status, 2) << shown(args) << r.err;
    EXPECT_EQ(r.out, "") << shown(args);
    EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << shown(args) << r.err;
    EXPECT_TRUE(fs::is_empty(cwd.path())) << shown(args);
  }
  EXPECT_TRUE(reg.requests().empty());
  EXPECT_FALSE(fs::exists(sb.config_file()));
  EXPECT_FALSE(fs::exists(sb.home() / ".claude"));
}

// A path value is used as the operating system passed it: the file whose
// name holds the raw byte is read, not the one named with U+FFFD.
TEST_F(CommandLine, PathValuesReachTheFileSystemByteForByte) {
  testsupport::TempDir dir;
  dir.write(k_bad + "notes.md", "raw name\n");
  dir.write("\xEF\xBF\xBDnotes.md", "replaced name\n");
  reg.on("PATCH", "/api/pages/o/p/releases/1.0.0", Reply::json(200, {{"ok", true}}));
  for (const auto& args : {Args{"release", "edit", "o/p", "1.0.0", "--changelog-file", k_bad + "notes.md"},
                           Args{"release", "edit", "o/p", "1.0.0", "--changelog-file=" + k_bad + "notes.md"}}) {
    auto r = sb.run_here(args, "", dir.path());
    ASSERT_EQ(r.status, 0) << shown(args) << r.err;
    EXPECT_EQ(reg.requests().back().json(), Json({{"changelog", "raw name\n"}})) << shown(args);
  }
  // The path kind keeps its own rule: it must not be empty.
  auto empty = sb.run_here({"release", "edit", "o/p", "1.0.0", "--changelog-file", ""}, "", dir.path());
  EXPECT_EQ(empty.status, 2) << empty.err;
  EXPECT_EQ(reg.requests().size(), 2u);
}

// Alias expansion and help interception look at the words before the
// parser does; raw bytes there end as a usage error, never as a crash.
TEST_F(CommandLine, RawBytesBeforeParsingEndAsUsageErrors) {
  sb.write_config(R"({"aliases": {"h": "health"}})");
  auto unknown = sb.run_here({k_bad});
  EXPECT_EQ(unknown.status, 2) << unknown.err;
  EXPECT_NE(unknown.err.find("is not an vorn-wiki command"), std::string::npos) << unknown.err;

  auto as_json = sb.run_here({"--json", k_bad + "x"});
  EXPECT_EQ(as_json.status, 2) << as_json.err;
  EXPECT_EQ(as_json.err_json()["data"]["error"], "unknown command '\xEF\xBF\xBDx'");

  auto expanded = sb.run_here({"h", k_bad});
  EXPECT_EQ(expanded.status, 2) << expanded.err;
  EXPECT_EQ(expanded.out, "");

  auto helped = sb.run_here({"pkg", "help", k_bad});
  EXPECT_EQ(helped.status, 2) << helped.err;
  EXPECT_TRUE(reg.requests().empty());
}

// A greedy option takes every word up to the next option, so a required
// positional written after its values is missing; help still shows it as
// required.
TEST_F(CommandLine, GreedyOptionsLeaveARequiredPositionalMissing) {
  for (const auto& args : {Args{"pr", "create", "--title", "T", "--files", "a.md", "team/site"},
                           Args{"discover", "triggers", "--add", "a", "team/site"},
                           Args{"discover", "triggers", "--remove", "team/site"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << shown(args);
    EXPECT_NE(r.err.find("reference"), std::string::npos) << shown(args) << r.err;
  }
  EXPECT_TRUE(reg.requests().empty());

  for (const auto& args : {Args{"discover", "triggers", "--help"}, Args{"pr", "create", "--help"},
                           Args{"issue", "create", "-h"}, Args{"pkg", "help", "why"}}) {
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << shown(args) << r.err;
    auto at = r.out.find("REFERENCE REQUIRED");
    EXPECT_NE(at, std::string::npos) << shown(args) << r.out;
  }
  auto upload = sb.run_here({"release", "help", "upload"});
  EXPECT_NE(upload.out.find("FILES ... REQUIRED"), std::string::npos) << upload.out;
}

TEST_F(CommandLine, GreedyOptionsKeepEveryValueAroundThePositional) {
  auto pr =
      std::get<commands::pr::PrCommand>(commands::Cli::parse_from({"vorn-rezo", "pr", "create", "team/site", "--title",
                                                                   "T", "--files", "a.md", "b.md", "--files", "a.md"})
                                            .command);
  const auto& create = std::get<commands::pr::Create>(pr.sub);
  EXPECT_EQ(create.reference, "team/site");
  EXPECT_EQ(create.files, (Args{"a.md", "b.md", "a.md"}));

  auto discover = std::get<commands::discover::DiscoverCommand>(
      commands::Cli::parse_from(
          {"vorn-rezo", "discover", "triggers", "o/p", "--add", "a", "b", "--remove", "c", "--add", "d"})
          .command);
  const auto& triggers = std::get<commands::discover::Triggers>(discover.sub);
  EXPECT_EQ(triggers.reference, "o/p");
  EXPECT_EQ(triggers.add, (Args{"a", "b", "d"}));
  EXPECT_EQ(triggers.remove, (Args{"c"}));

  auto repo = std::get<commands::repo::RepoCommand>(
      commands::Cli::parse_from({"vorn-rezo", "repo", "push", "--files", "a", "b", "o/p"}).command);
  const auto& push = std::get<commands::repo::Push>(repo.sub);
  EXPECT_FALSE(push.reference);
  EXPECT_EQ(push.files, (Args{"a", "b", "o/p"}));
}

// "-"-led values: attached ones are values, separate ones are refused
// except where an option takes a signed number. The check looks each
// distinct value up once, so a line of many attached values parses whole.
TEST_F(CommandLine, DashLedValuesMustBeAttached) {
  Args line{"vorn-rezo", "discover", "triggers", "o/p"};
  const std::size_t n = 20000;
  for (std::size_t i = 0; i < n; ++i) line.push_back(i % 2 ? "--add=-x" : "--add=-y" + std::to_string(i));
  auto parsed = std::get<commands::discover::DiscoverCommand>(commands::Cli::parse_from(line).command);
  const auto& triggers = std::get<commands::discover::Triggers>(parsed.sub);
  ASSERT_EQ(triggers.add.size(), n);
  EXPECT_EQ(triggers.add[1], "-x");
  EXPECT_EQ(triggers.add[n - 2], "-y" + std::to_string(n - 2));

  reg.on("POST", "/api/admin/pages/p/score", Reply::json(200, {{"ok", true}}));
  // Parsed in one process one after the other: what one tree allows does
  // not carry over to the next.
  for (int round = 0; round < 2; ++round) {
    struct Case {
      Args args;
      int status;
    };
    for (const auto& c : {Case{{"admin", "score", "o/p", "--adjust", "-50"}, 0},
                          Case{{"admin", "score", "o/p", "--adjust", "1", "--reason", "-x"}, 2},
                          Case{{"admin", "score", "o/p", "--adjust", "1", "--reason=-x"}, 0},
                          Case{{"discover", "triggers", "o/p", "--add", "-x"}, 2}, Case{{"issue", "view", "-5"}, 2}}) {
      auto r = sb.run_here(c.args);
      EXPECT_EQ(r.status, c.status) << shown(c.args) << r.err;
    }
  }
}

}  // namespace
