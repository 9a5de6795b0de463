#include "commands/family/family.hpp"
#include "cli/cli.hpp"

namespace commands::family {

cli::Extract<FamilyCommand> augment_subcommands(CLI::App&) {
  return [] { return FamilyCommand{}; };
}

void run(const client::RezoClient&, const FamilyCommand&) {}

}  // namespace commands::family
