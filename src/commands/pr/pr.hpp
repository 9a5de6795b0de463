#pragma once
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::pr {

/// The parsed arguments of this verb group; one arm per subcommand.
struct PrCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<PrCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const PrCommand& cmd);

}  // namespace commands::pr
