#pragma once
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::release {

/// The parsed arguments of this verb group; one arm per subcommand.
struct ReleaseCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<ReleaseCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const ReleaseCommand& cmd);

}  // namespace commands::release
