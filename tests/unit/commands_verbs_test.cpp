// The table of top-level verbs against the help tree, which keeps rows of
// its own: a verb missing from either is missing from the program.
#include "commands/verbs.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "help/help.hpp"

namespace {

TEST(CommandsVerbs, EveryHelpVerbHasATableRowAndEveryRowIsInTheHelp) {
  std::multiset<std::string> table;
  std::apply([&](const auto&... verb) { (table.emplace(verb.name), ...); }, commands::k_verbs);
  std::multiset<std::string> help;
  for (const auto& name : help::pillar_names()) help.insert(name);
  for (const auto& name : help::meta_names()) help.insert(name);
  EXPECT_EQ(table, help);
}

}  // namespace
