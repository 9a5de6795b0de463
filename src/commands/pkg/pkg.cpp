#include "commands/pkg/pkg.hpp"

namespace commands::pkg {

cli::Extract<PkgCommand> augment_subcommands(CLI::App&) {
  return [] { return PkgCommand{ExternalArgs{{"?"}}}; };
}

void run(const client::RezoClient&, const PkgCommand&) {}

}  // namespace commands::pkg
