// Alias expansion, word splitting and the refusal of built-in names.
#include "commands/alias/alias.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "cli_runner.hpp"
#include "commands/verb_names.hpp"

using commands::alias::expand;
using commands::alias::refuse_name;
using commands::alias::split_words;
using Words = std::vector<std::string>;

namespace {

// Points the configuration at a temporary folder for one test.
struct AliasConfig : ::testing::Test {
  testsupport::TempDir dir;
  std::optional<std::string> saved;
  // Points XDG_CONFIG_HOME at the temporary folder, so expand reads dir/vorn-rezo/config.json.
  // TearDown restores the saved value, or unsets the variable if it had none.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  void config(const std::string& text) { dir.write("vorn-rezo/config.json", text); }
};

// Splits at runs of whitespace, including multi-byte separators, and ignores leading and trailing
// runs; text with no other characters gives no words. Ill-formed bytes stay inside their word.
TEST(AliasWords, SplitsAtAnyUnicodeWhiteSpaceRun) {
  struct Case {
    std::string text;
    Words words;
  };
  std::vector<Case> cases = {
      {"pkg list", {"pkg", "list"}},
      {"  pkg \t\n list  ", {"pkg", "list"}},
      {"", {}},
      {" \t ", {}},
      {"a\xC2\xA0"
       "b",
       {"a", "b"}},  // no-break space
      {"a\xE3\x80\x80"
       "b\xE2\x80\xA8"
       "c",
       {"a", "b", "c"}},                        // ideographic space, line separator
      {"caf\xC3\xA9 x", {"caf\xC3\xA9", "x"}},  // non-space multi-byte stays inside a word
      {"a\xFF"
       "b c",
       {"a\xFF"
        "b",
        "c"}},  // ill-formed bytes are not separators
  };
  for (const auto& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

// Names beginning with '-' get their own message. Built-in command names, and each verb name and
// alias from verb_texts, are refused. Matching is exact and case-sensitive, so "Pkg" and "pkgs"
// are accepted, and so is the empty name.
TEST(AliasNames, RefusesDashAndBuiltInWords) {
  const std::string builtin_suffix = "' is a built-in command; choose a different alias name";
  for (std::string name : {"pkg", "discussion", "help", "alias", "config", "self-update", "family", "watch"})
    EXPECT_EQ(refuse_name(name), "'" + name + builtin_suffix) << name;
  // Walking the verb table means a verb added there is covered without editing this test; empty
  // alias fields are skipped.
  for (const auto& verb : commands::verb_texts()) {
    for (std::string_view word : {verb.name, verb.alias}) {
      if (word.empty()) continue;
      const std::string name(word);
      EXPECT_EQ(refuse_name(name), "'" + name + builtin_suffix) << name;
    }
  }
  for (std::string name : {"-x", "-", "--json"}) EXPECT_EQ(refuse_name(name), "alias name must not start with '-'");
  for (std::string name : {"", "pl", "Pkg", "pkgs", "x-"}) EXPECT_EQ(refuse_name(name), std::nullopt) << name;
}

TEST_F(AliasConfig, ExpandsOnlyALeadingAliasOneLevelDeep) {
  // Worked case: "pl --limit 5" becomes the alias's three words followed by "--limit 5". The a to
  // b chain stops after one step, and "blank" expands to no words, which leaves the input
  // untouched.
  config(R"({"aliases": {"pl": "pkg  list --json", "a": "b", "b": "pkg list", "blank": "  ", "": "whoami"}})");
  struct Case {
    Words in, out;
  };
  std::vector<Case> cases = {
      {{}, {}},
      {{"pl"}, {"pkg", "list", "--json"}},
      {{"pl", "--limit", "5"}, {"pkg", "list", "--json", "--limit", "5"}},
      {{"--json", "pl"}, {"--json", "pl"}},  // only the very first word
      {{"x", "pl"}, {"x", "pl"}},
      {{"a"}, {"b"}},                    // not expanded again
      {{"blank", "x"}, {"blank", "x"}},  // empty expansion replaces nothing
      {{"", "y"}, {"whoami", "y"}},      // an empty word is looked up too
      {{"PL"}, {"PL"}},                  // exact match only
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST_F(AliasConfig, BrokenConfigurationLeavesWordsUnchanged) {
  // Invalid JSON, an empty file, or an alias whose value is not a string each leave the words as
  // given instead of throwing.
  for (const char* text : {"{not json", "", R"({"aliases": {"pl": 5}})"}) {
    config(text);
    EXPECT_EQ(expand({"pl", "x"}), (Words{"pl", "x"})) << text;
  }
}

}  // namespace
