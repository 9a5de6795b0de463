#include "commands/config_cmd/config_cmd.hpp"

namespace commands::config_cmd {

cli::Extract<ConfigCommand> augment_subcommands(CLI::App&) {
  return [] { return ConfigCommand{}; };
}

void run(const ConfigCommand&) {}

}  // namespace commands::config_cmd
