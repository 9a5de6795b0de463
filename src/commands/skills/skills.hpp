#pragma once
#include <variant>

#include "cli/cli.hpp"
#include "client/rezo_client.hpp"

namespace commands::skills {

/// The parsed arguments of this verb group; one arm per subcommand.
struct SkillsCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<SkillsCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const SkillsCommand& cmd);

}  // namespace commands::skills
