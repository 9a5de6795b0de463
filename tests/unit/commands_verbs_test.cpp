// The table of top-level verbs against the help tree, which reads the
// table's texts but keeps each pillar's subcommand lines of its own: a verb
// or subcommand missing from either is missing from the program.
#include "cli/cli.hpp"
#include "commands/verbs.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "commands/verb_names.hpp"
#include "help/help.hpp"
#include "help/model.hpp"

namespace {

TEST(CommandsVerbs, EveryHelpVerbHasATableRowAndEveryRowIsInTheHelp) {
  std::multiset<std::string> table;
  std::apply([&](const auto&... verb) { (table.emplace(verb.text.name), ...); }, commands::k_verbs);
  std::multiset<std::string> help;
  for (const auto& name : help::pillar_names()) help.insert(name);
  for (const auto& name : help::meta_names()) help.insert(name);
  EXPECT_EQ(table, help);
}

// What the help lists under a pillar is what the verb's module builds into
// the parser: every subcommand, each under its name and its aliases.
TEST(CommandsVerbs, EachPillarListsTheSubcommandsItsModuleBuilds) {
  const auto pillars = help::model::pillars();
  auto check = [&](const auto& verb) {
    const auto& name = verb.text.name;
    CLI::App root("vorn-wiki", "vorn-wiki");
    CLI::App* app = cli::subcommand(root, std::string(name), std::string(verb.text.help));
    verb.arguments(*app);
    std::set<std::string> parser;
    for (const CLI::App* sub : app->get_subcommands({})) {
      parser.insert(sub->get_name());
      for (const auto& alias : sub->get_aliases()) parser.insert(alias);
    }
    std::set<std::string> help;
    for (const auto& p : pillars)
      if (p.name == name)
        for (const auto& v : p.verbs) help.emplace(v.name);
    if (verb.text.shown.group == commands::Shown::pillar) {
      EXPECT_FALSE(parser.empty()) << name << " is a pillar without subcommands";
      EXPECT_EQ(help, parser) << name;
    } else {
      EXPECT_TRUE(help.empty()) << name << " is a cross-cutting verb listed as a pillar";
    }
  };
  std::apply([&](const auto&... verb) { (check(verb), ...); }, commands::k_verbs);
}

TEST(CommandsVerbs, IsVerbTakesEveryWordOfTheTableAndNothingElse) {
  for (const auto& t : commands::verb_texts()) {
    EXPECT_TRUE(commands::is_verb(t.name)) << t.name;
    if (!t.alias.empty()) {
      EXPECT_TRUE(commands::is_verb(t.alias)) << t.alias;
    }
  }
  EXPECT_TRUE(commands::is_verb("discussion"));
  // Subcommand words, the help word, other cases, prefixes and the empty word.
  for (const char* word : {"commit", "help", "Pkg", "pk", "pkgs", "self", "", "--json"})
    EXPECT_FALSE(commands::is_verb(word)) << '"' << word << '"';
}

}  // namespace
