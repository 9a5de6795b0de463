#pragma once
#include <variant>

#include "cli/cli.hpp"
#include "client/rezo_client.hpp"

namespace commands::alias {

/// The parsed arguments of this verb group; one arm per subcommand.
struct AliasCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<AliasCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const AliasCommand& cmd);

}  // namespace commands::alias

#include <string>
#include <vector>

namespace commands::alias {
/// Replaces a leading alias word by its stored expansion; never fails.
std::vector<std::string> expand(std::vector<std::string> args);
}  // namespace commands::alias
