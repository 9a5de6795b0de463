#include "commands/alias/alias.hpp"

namespace commands::alias {

cli::Extract<AliasCommand> augment_subcommands(CLI::App&) {
  return [] { return AliasCommand{}; };
}

void run(const AliasCommand&) {}

}  // namespace commands::alias

namespace commands::alias {
std::vector<std::string> expand(std::vector<std::string> args) { return args; }
}  // namespace commands::alias
