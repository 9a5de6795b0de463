/*
 * Builds the argument tree of the discover verb. Each block registers one subcommand through
 * cli::Arms and binds its options to fields of that subcommand's struct, which the parser fills
 * in. The final extract hands back what yields the parsed arm as a DiscoverCommand.
 */
#include "cli/cli.hpp"
#include "commands/discover/discover.hpp"

namespace commands::discover {

// Seven subcommands are added, each with its own scope so that the structured binding names app
// and a can be reused.
cli::Extract<DiscoverCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<DiscoverCommand> arms(verb);
  {
    auto [app, a] = arms.add<Search>("search", "Full-text search the registry");
    // --query is required, so a search without -q is refused while parsing, before run builds any
    // target.
    cli::option(*app, "-q,--query", a.query, "")->type_name("QUERY")->required();
    cli::option(*app, "--type", a.type_filter, "")->type_name("TYPE_FILTER");
    cli::option(*app, "--sort", a.sort,
                "Order: relevance (default) | installs (30-day, desc) | recent (last updated, desc)")
        ->type_name("SORT");
    // Search has no default limit; when the option is omitted, Search::limit stays empty and is
    // passed on that way to the search target.
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
  }
  {
    auto [app, a] = arms.add<List>("list", "List a section without a search query (wraps GET /api/v1/pages)");
    cli::option(*app, "--type", a.type_filter, "component | app | skill | bootstrap (omit to list across all types)")
        ->type_name("TYPE_FILTER");
    cli::option(*app, "--sort", a.sort, "Order: recent (last updated) | installs (30-day) | relevance")
        ->type_name("SORT");
    // The help default is read from a default-constructed List, so it always matches the struct's
    // own initializer (20).
    cli::number(*app, "--limit", a.limit, "Default 20; re-run with a higher value (or --json) for the full set")
        ->type_name("LIMIT")
        ->default_str(std::to_string(List{}.limit));
  }
  {
    auto [app, a] = arms.add<Popular>("popular", "Most popular pages");
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
  }
  {
    auto [app, a] = arms.add<Stale>("stale", "Stale pages (admin)");
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
  }
  {
    auto [app, a] = arms.add<Find>("find", "Match pages against discovery triggers");
    // A name with no leading dash is a positional, so the trigger text is the first bare argument,
    // and it must be given.
    cli::option(*app, "triggers", a.triggers, "")->type_name("TRIGGERS")->required();
    cli::option(*app, "--type", a.type_filter, "")->type_name("TYPE_FILTER");
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
  }
  {
    auto [app, a] = arms.add<Preview>("preview", "Preview what would surface for a query, and why (scoring breakdown)");
    cli::option(*app, "triggers", a.triggers, "")->type_name("TRIGGERS")->required();
  }
  {
    auto [app, a] = arms.add<Triggers>("triggers", "Show or manage a page's discovery triggers (--add / --remove)");
    // The page reference is registered before the --add and --remove lists so that it is taken as
    // the leading positional.
    cli::reference(*app, a.reference);
    // Greedy: a reference written after the values is one more value.
    cli::list(*app, "--add", a.add, "")->type_name("ADD");
    cli::list(*app, "--remove", a.remove, "")->type_name("REMOVE");
  }
  // Hands the collected arms back to the caller, which uses them to produce the DiscoverCommand
  // after parsing.
  return arms.extract();
}

}  // namespace commands::discover
