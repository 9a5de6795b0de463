#include "commands/discover/discover.hpp"
#include "cli/cli.hpp"

namespace commands::discover {

cli::Extract<DiscoverCommand> augment_subcommands(CLI::App&) {
  return [] { return DiscoverCommand{}; };
}

void run(const client::RezoClient&, const DiscoverCommand&) {}

}  // namespace commands::discover
