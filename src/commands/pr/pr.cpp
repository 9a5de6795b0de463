#include "commands/pr/pr.hpp"
#include "cli/cli.hpp"

namespace commands::pr {

cli::Extract<PrCommand> augment_subcommands(CLI::App&) {
  return [] { return PrCommand{}; };
}

void run(const client::RezoClient&, const PrCommand&) {}

}  // namespace commands::pr
