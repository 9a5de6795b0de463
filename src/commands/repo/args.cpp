/*
 * Registers every repo subcommand on the verb's command line and returns the extractor that later
 * yields the parsed RepoCommand. Each block asks the Arms helper for a new subcommand plus the
 * variant arm it fills, then binds that arm's fields to positionals, options, flags and numbers.
 * Positional order inside a block is the order the code binds them.
 */
#include "cli/cli.hpp"
#include "commands/repo/repo.hpp"

namespace commands::repo {

cli::Extract<RepoCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<RepoCommand> arms(verb);
  {
    auto [app, a] = arms.add<Clone>("clone", "Clone a page's repo into a local directory");
    cli::reference(*app, a.reference);
    cli::option(*app, "--dir", a.dir, "Target directory (default: the slug)")->type_name("DIR");
    // An absent --ref leaves git_ref empty, and the request then carries no ref query.
    cli::option(*app, "--ref", a.git_ref, "")->type_name("GIT_REF");
  }
  {
    auto [app, a] = arms.add<Pull>("pull", "Pull a page's files into a directory (overwrites)");
    cli::reference(*app, a.reference);
    cli::option(*app, "--dir", a.dir, "")->type_name("DIR");
    cli::option(*app, "--ref", a.git_ref, "")->type_name("GIT_REF");
  }
  {
    auto [app, a] = arms.add<Push>("push", "Commit + push files to a page's repo");
    app->alias("commit");
    // Push's reference is an optional positional rather than cli::reference. When it is absent,
    // push takes it from the last --files value if that value looks like owner/slug.
    cli::option(*app, "reference", a.reference, "")->type_name("REFERENCE");
    // Greedy: every following word up to the next option, and repeatable.
    cli::list(*app, "--files", a.files, "")->type_name("FILES")->required();
    cli::option(*app, "-m,--message", a.message, "")->type_name("MESSAGE");
  }
  {
    auto [app, a] = arms.add<Show>("show", "Print a file at a ref");
    cli::reference(*app, a.reference);
    cli::option(*app, "path", a.path, "")->type_name("PATH")->required();
    cli::option(*app, "--ref", a.git_ref, "")->type_name("GIT_REF");
  }
  {
    auto [app, a] = arms.add<Log>("log", "Commit history");
    cli::reference(*app, a.reference);
    // An absent --limit stays unset, and Query::add then leaves limit out of the log request.
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
  }
  {
    auto [app, a] = arms.add<Status>("status", "Page status / detail");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Contributors>("contributors", "List contributors");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Rm>("rm", "Remove a file from the repo");
    cli::reference(*app, a.reference);
    cli::option(*app, "path", a.path, "")->type_name("PATH")->required();
  }
  {
    auto [app, a] = arms.add<Delete>("delete", "Soft-delete a page (--hard permanently, requires --confirm)");
    cli::reference(*app, a.reference);
    // remove_page refuses every delete without --confirm. --hard also puts the reference itself
    // into the request as the confirm value.
    cli::flag(*app, "--confirm", a.confirm, "");
    cli::flag(*app, "--hard", a.hard, "");
  }
  {
    auto [app, a] = arms.add<Undelete>("undelete", "Restore a soft-deleted page");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Transfer>("transfer", "Transfer a page to an org or user");
    cli::reference(*app, a.reference);
    cli::option(*app, "--to-org", a.to_org, "")->type_name("TO_ORG");
    cli::option(*app, "--to-user", a.to_user, "")->type_name("TO_USER");
  }
  {
    auto [app, a] = arms.add<Reindex>("reindex", "Rebuild a page's index from its repo (admin)");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Rename>("rename", "Rename a page slug (server endpoint not yet available)");
    // Rename binds two plain positionals; from is later checked and encoded as a page reference,
    // while to travels in the body.
    cli::option(*app, "from", a.from, "")->type_name("FROM")->required();
    cli::option(*app, "to", a.to, "")->type_name("TO")->required();
  }
  {
    auto [app, a] = arms.add<Fork>("fork", "Fork a page (source-only) under your own owner, or into an org");
    cli::reference(*app, a.reference);
    cli::option(*app, "--org", a.org, "Fork into an org you belong to (default: your own handle)")->type_name("ORG");
  }
  // The extractor is returned after all arms are added, so every subcommand is known before
  // parsing.
  return arms.extract();
}

}  // namespace commands::repo
