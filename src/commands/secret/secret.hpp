#pragma once
#include <optional>
#include <string>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::secret {

/// `secret set`: the value comes from the argument, or from stdin when absent.
struct Set {
  std::string reference;
  std::string name;
  std::optional<std::string> value;
};
/// `secret list`: names and metadata, never values.
struct List {
  std::string reference;
};
/// `secret rm`.
struct Rm {
  std::string reference;
  std::string name;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct SecretCommand {
  std::variant<Set, List, Rm> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<SecretCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending. The secret value is sent in
/// the request body only and never printed.
void run(const client::RezoClient& client, const SecretCommand& cmd);

/// The secret value from piped input: `text` without its trailing CR and
/// LF characters (nothing else is trimmed).
std::string strip_line_endings(std::string text);

}  // namespace commands::secret
