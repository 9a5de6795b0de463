/*
 * Declares the pr subcommands on the command-line parser. Each arm registers one subcommand with
 * its own argument struct and binds options and positionals to that struct's fields. extract then
 * turns the chosen arm into a PrCommand for run. Required options are enforced at parse time, so
 * run never sees them unset.
 */
#include "cli/cli.hpp"
#include "commands/pr/pr.hpp"

namespace commands::pr {

namespace {

void positional(CLI::App& app, const std::string& name, std::string& target, const std::string& value_name) {
  // The bare name (no dashes) is handed to cli::option and marked required, so every subcommand
  // taking an id fails to parse without one.
  cli::option(app, name, target, "")->type_name(value_name)->required();
}

}  // namespace

cli::Extract<PrCommand> augment_subcommands(CLI::App& verb) {
  // arms collects each add<T> call; extract at the end yields whichever subcommand was chosen as
  // the matching PrCommand alternative.
  cli::Arms<PrCommand> arms(verb);
  {
    auto [app, a] =
        arms.add<Create>("create", "Propose changes (uploads new file contents; the server builds the diff)");
    cli::reference(*app, a.reference);
    // --title is required and --body optional; create in pr.cpp sends the body only when one is
    // given.
    cli::option(*app, "--title", a.title, "")->type_name("TITLE")->required();
    cli::option(*app, "-b,--body", a.body, "")->type_name("BODY");
    cli::flag(*app, "--draft", a.draft, "Open as a draft (merge is blocked until `pr ready`)");
    // Greedy: takes every following word up to the next option; repeatable.
    cli::list(*app, "--files", a.files, "Local files whose contents become the proposed change")
        ->type_name("FILES")
        ->required()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  {
    auto [app, a] = arms.add<List>("list", "List pull requests");
    cli::reference(*app, a.reference);
    // Only the three listed texts map to a PrState; state_text in pr.cpp turns the chosen value
    // back into the same text for the query.
    cli::choice<PrState>(
        *app, "--status", "STATUS", a.status,
        {{"open", PrState::open, ""}, {"merged", PrState::merged, ""}, {"closed", PrState::closed, ""}},
        "Filter by state (a typo'd filter used to return the wrong rows)");
  }
  {
    auto [app, a] = arms.add<View>("view", "View a pull request");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<Comment>("comment", "Comment on a pull request");
    positional(*app, "id", a.id, "ID");
    cli::option(*app, "-b,--body", a.body, "")->type_name("BODY")->required();
    // --page only matters together with --image: comment in pr.cpp reads it only when an image is
    // attached.
    cli::option(*app, "--image", a.image, "Attach an image: uploads it and embeds the URL in the comment body")
        ->type_name("IMAGE");
    cli::option(*app, "--page", a.page,
                "Override the page <owner>/<slug> for the attachment (auto-resolved from the PR otherwise)")
        ->type_name("PAGE");
  }
  {
    auto [app, a] = arms.add<Merge>("merge", "Merge a pull request");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<Close>("close", "Close a pull request");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<Diff>("diff", "Show a pull request diff (server endpoint pending)");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<Review>("review", "Approve / request changes (server endpoint pending)");
    positional(*app, "id", a.id, "ID");
    // Both flags may be set at parse time. review_action in pr.cpp prefers --request-changes and
    // throws when neither flag is given.
    cli::flag(*app, "--approve", a.approve, "");
    cli::flag(*app, "--request-changes", a.request_changes, "");
    cli::option(*app, "-b,--body", a.body, "")->type_name("BODY");
  }
  {
    auto [app, a] = arms.add<Revert>("revert", "Revert a merged pull request (server endpoint pending)");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<Ready>("ready", "Mark a draft ready (server endpoint pending)");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<Reopen>("reopen", "Reopen a closed pull request (server endpoint pending)");
    positional(*app, "id", a.id, "ID");
  }
  return arms.extract();
}

}  // namespace commands::pr
