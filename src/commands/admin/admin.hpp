#pragma once
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::admin {

/// The parsed arguments of this verb group; one arm per subcommand.
struct AdminCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<AdminCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const AdminCommand& cmd);

}  // namespace commands::admin
