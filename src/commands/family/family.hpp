#pragma once
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::family {

/// The parsed arguments of this verb group; one arm per subcommand.
struct FamilyCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<FamilyCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const FamilyCommand& cmd);

}  // namespace commands::family
