#include "commands/repo/repo.hpp"
#include "cli/cli.hpp"

namespace commands::repo {

cli::Extract<RepoCommand> augment_subcommands(CLI::App&) {
  return [] { return RepoCommand{}; };
}

void run(const client::RezoClient&, const RepoCommand&) {}

}  // namespace commands::repo
