#pragma once
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::discussion {

/// The parsed arguments of this verb group; one arm per subcommand.
struct DiscussionCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<DiscussionCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const DiscussionCommand& cmd);

}  // namespace commands::discussion
