// The `alias` verb and alias expansion.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_runner.hpp"

using testsupport::Sandbox;

using testsupport::slurp;

namespace {

// Each test gets a new fixture and so a new Sandbox. aliases() reads the stored map back through
// `alias list --json` instead of the file, so every check goes through the verb's own reader.
struct AliasVerb : ::testing::Test {
  Sandbox sb;
  void write_config(const std::string& text) { sb.write_config(text); }
  Json aliases() { return sb.run_here({"alias", "list", "--json"}).out_json()["data"]["aliases"]; }
};

// The cases show how the words after `alias set` are split. The first non-option word is the name.
// Every later word is stored joined by single spaces, including option-like words and words after
// a second `--`. A word that holds a space ("two words") is joined without quoting, so it later
// splits into two words.
TEST_F(AliasVerb, SetKeepsEveryWordAfterTheFirstExpansionWord) {
  struct Case {
    std::vector<std::string> words;  // after "alias set"
    std::string name, stored;
  };
  std::vector<Case> cases = {
      {{"pl", "pkg", "list", "--limit", "5"}, "pl", "pkg list --limit 5"},
      {{"me", "whoami", "--json"}, "me", "whoami --json"},
      {{"h", "pkg", "-h", "--", "x"}, "h", "pkg -h -- x"},
      {{"q", "search", "two words"}, "q", "search two words"},
      {{"--json", "lst", "list"}, "lst", "list"},  // an option before the first expansion word is an option
      {{"d", "--", "--json", "x"}, "d", "--json x"},
      {{"--", "e", "config", "path"}, "e", "config path"},
      {{"", "config", "path"}, "", "config path"},  // an empty name passes every check
      // An option with an empty attached value is one word, not two.
      {{"n", "page", "edit", "--note=", "--title=a=b", "x"}, "n", "page edit --note= --title=a=b x"},
      {{"m", "--", "api", "--body=", "/x"}, "m", "api --body= /x"},
  };
  // All cases share one sandbox, so the alias map grows with each iteration. Looking up c.name
  // checks only the entry this case just wrote.
  for (const auto& c : cases) {
    std::vector<std::string> args{"alias", "set"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << c.stored << ": " << r.err;
    EXPECT_EQ(aliases()[c.name], c.stored);
  }
}

// The first call pins the whole success envelope: data echoes the name and the joined expansion,
// and one info hint carries the command that runs the alias.
TEST_F(AliasVerb, SetReportsTheAliasAndAFollowUpCommand) {
  auto r = sb.run_here({"alias", "set", "pl", "pkg", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // --json inside the expansion still switches this invocation to JSON.
  EXPECT_EQ(r.out_json(), Json::parse(R"({"status": "ok", "data": {"alias": "pl", "expands_to": "pkg list --json"},
      "hints": [{"level": "info", "code": "ALIAS_SET", "message": "'pl' now runs `pkg list --json`",
                 "cmd": "vorn-wiki pl"}]})"));
  // Setting it again replaces the expansion.
  r = sb.run_here({"alias", "set", "pl", "pkg", "info"});
  // This call has no --json, so the hint arrives as human text on stderr, and the test only looks
  // for its message.
  EXPECT_NE(r.err.find("'pl' now runs `pkg info`"), std::string::npos);
  // The exact text pins the writer's layout: all four top-level keys are present, unset ones are
  // written as null, indentation is two spaces, there is no trailing newline, and the second set
  // has replaced "pkg list --json".
  EXPECT_EQ(slurp(sb.config_file()), "{\n  \"registry_url\": null,\n  \"api_token\": null,\n  \"insecure\": null,\n"
                                     "  \"aliases\": {\n    \"pl\": \"pkg info\"\n  }\n}");
}

// The config is seeded in compact form. The writer would rewrite it in its indented layout, so a
// byte-identical file after the loop proves that no refusal wrote to it.
TEST_F(AliasVerb, RefusedNamesFailWithoutTouchingTheFile) {
  write_config(R"({"aliases": {"keep": "x"}})");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Built-in verb names are refused. A name starting with '-' is refused even when it comes after
  // `--`, and so is a lone "-". Removing a name that is not present also fails.
  std::vector<Case> cases = {
      {{"alias", "set", "pkg", "list"}, "'pkg' is a built-in command; choose a different alias name"},
      {{"alias", "set", "discussion", "list"}, "'discussion' is a built-in command; choose a different alias name"},
      {{"alias", "set", "help", "list"}, "'help' is a built-in command; choose a different alias name"},
      {{"alias", "set", "--", "-x", "list"}, "alias name must not start with '-'"},
      {{"alias", "set", "-", "list"}, "alias name must not start with '-'"},
      {{"alias", "rm", "nope"}, "no alias named 'nope'"},
  };
  // --json is appended to every case so the error arrives as a parseable envelope on stderr with
  // exit status 1. Usage errors in the next test exit with 2 instead.
  for (const auto& c : cases) {
    auto args = c.args;
    args.push_back("--json");
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.err_json()["data"]["error"], c.error);
  }
  EXPECT_EQ(slurp(sb.config_file()), R"({"aliases": {"keep": "x"}})");
}

// The usage errors are: a missing subcommand, a missing name, a missing expansion, an unknown
// option before the first expansion word, and rm without a name. Each one prints nothing on stdout
// and never creates a config file.
TEST_F(AliasVerb, UsageErrorsExitTwo) {
  for (std::vector<std::string> args : {std::vector<std::string>{"alias"},
                                        {"alias", "set"},
                                        {"alias", "set", "pl"},
                                        {"alias", "set", "pl", "--bogus", "x"},
                                        {"alias", "rm"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(sb.config_file()));
}

// With no config file at all, the list is an empty object. z is set before a, yet the dump is
// compared against a-before-z.
TEST_F(AliasVerb, ListIsOrderedAndRmLeavesAnEmptyMap) {
  EXPECT_EQ(aliases(), Json::object());
  ASSERT_EQ(sb.run_here({"alias", "set", "z", "pkg", "list"}).status, 0);
  ASSERT_EQ(sb.run_here({"alias", "set", "a", "whoami"}).status, 0);
  EXPECT_EQ(aliases().dump(), R"({"a":"whoami","z":"pkg list"})");
  // Removal reports the removed name. Once both are gone, the file still carries an empty
  // "aliases" object rather than dropping the key.
  for (const char* name : {"a", "z"}) {
    auto r = sb.run_here({"alias", "rm", name, "--json"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out_json()["data"], Json({{"removed", name}}));
  }
  EXPECT_EQ(slurp(sb.config_file()),
            "{\n  \"registry_url\": null,\n  \"api_token\": null,\n  \"insecure\": null,\n  \"aliases\": {}\n}");
}

// The config holds an alias whose expansion is itself an alias name ("a" → "cp") and an alias with
// an empty expansion. These feed the not-expanded cases below.
TEST_F(AliasVerb, ExpansionRunsBeforeJsonModeAndParsing) {
  write_config(R"({"aliases": {"cp": "config path", "j": "config path --json", "a": "cp", "blank": ""}})");
  auto r = sb.run_here({"cp", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["config_path"], sb.config_file().string());

  r = sb.run_here({"j"});  // --json from the expansion turns JSON mode on
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["status"], "ok");

  // Not expanded: a later word, a second level, an empty expansion.
  for (std::vector<std::string> args : {std::vector<std::string>{"--json", "cp"}, {"a"}, {"blank"}}) {
    // Each of these falls through to normal parsing and fails as a usage error: cp is not the
    // first word, a's expansion "cp" is not expanded again, and blank expands to nothing.
    r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out.find("config_path"), std::string::npos);
  }
}

// The truncated config makes `alias list` fail with an error envelope. An unrelated command still
// runs, so alias expansion lets an unreadable config pass through.
TEST_F(AliasVerb, BrokenConfigurationPassesThroughAndListFails) {
  write_config("{\"aliases\": ");
  auto r = sb.run_here({"alias", "list", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["status"], "error");
  EXPECT_EQ(sb.run_here({"config", "path", "--json"}).status, 0);
}

}  // namespace
