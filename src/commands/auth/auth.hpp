#pragma once
#include <variant>

#include "cli/cli.hpp"
#include "client/rezo_client.hpp"

namespace commands::auth {

/// The parsed arguments of this verb group; one arm per subcommand.
struct AuthCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<AuthCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const AuthCommand& cmd);

}  // namespace commands::auth
