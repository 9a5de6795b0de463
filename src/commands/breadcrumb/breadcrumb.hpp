#pragma once
#include <variant>

#include "cli/cli.hpp"
#include "client/rezo_client.hpp"

namespace commands::breadcrumb {

/// The parsed arguments of this verb group; one arm per subcommand.
struct BreadcrumbCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<BreadcrumbCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const BreadcrumbCommand& cmd);

}  // namespace commands::breadcrumb
