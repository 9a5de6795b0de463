#pragma once
#include <optional>
#include <string>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "commands/common.hpp"

namespace commands::shortcut {

/// `shortcut claim NAME TARGET [--note NOTE]`.
struct Claim {
  std::string name;
  std::string target;
  std::optional<std::string> note;
};
/// `shortcut resolve NAME`.
struct Resolve {
  std::string name;
};
/// `shortcut list`.
struct List {};
/// `shortcut release NAME`.
struct Release {
  std::string name;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct ShortcutCommand {
  std::variant<Claim, Resolve, List, Release> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<ShortcutCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand: one request, then `finish`.
void run(const client::RezoClient& client, const ShortcutCommand& cmd);

}  // namespace commands::shortcut
