#pragma once
#include <variant>

#include "cli/cli.hpp"
#include "client/rezo_client.hpp"

namespace commands::config_cmd {

/// The parsed arguments of this verb group; one arm per subcommand.
struct ConfigCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<ConfigCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const ConfigCommand& cmd);

}  // namespace commands::config_cmd
