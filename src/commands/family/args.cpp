/*
 * Builds the four `family` subcommands, binding each one's parsed values into its own
 * FamilyCommand arm. The returned extractor is what the caller later runs to obtain the filled-in
 * FamilyCommand.
 */
#include "cli/cli.hpp"
#include "commands/family/family.hpp"

namespace commands::family {

namespace {

// Every subcommand except show needs the same CHILD value. required() makes parsing reject
// add-child, remove-child or anchor when it is missing.
void child(CLI::App& app, std::string& target) {
  cli::option(app, "child", target, "")->type_name("CHILD")->required();
}

}  // namespace

cli::Extract<FamilyCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<FamilyCommand> arms(verb);
  {
    auto [app, a] = arms.add<Show>("show", "Show a family: its anchor and member children");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<AddChild>("add-child", "Add a child page to this family (manage rights on both)");
    cli::reference(*app, a.reference);
    child(*app, a.child);
  }
  {
    auto [app, a] = arms.add<RemoveChild>("remove-child", "Remove a child page from this family");
    cli::reference(*app, a.reference);
    child(*app, a.child);
  }
  {
    auto [app, a] = arms.add<Anchor>("anchor", "Set the family anchor (the child must already be a member)");
    cli::reference(*app, a.reference);
    child(*app, a.child);
  }
  return arms.extract();
}

}  // namespace commands::family
