#include "commands/release/release.hpp"
#include "cli/cli.hpp"

namespace commands::release {

cli::Extract<ReleaseCommand> augment_subcommands(CLI::App&) {
  return [] { return ReleaseCommand{}; };
}

void run(const client::RezoClient&, const ReleaseCommand&) {}

}  // namespace commands::release
