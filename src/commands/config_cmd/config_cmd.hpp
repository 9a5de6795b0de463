#pragma once
// The `config` verb: shows the resolved configuration and changes the
// settings config.json holds besides the aliases. Talks to no registry.
#include <string>
#include <variant>

#include "cli/fwd.hpp"

namespace commands::config_cmd {

struct Show {};
struct SetRegistry {
  std::string url;
};
struct SetToken {
  std::string token;
};
struct SetInsecure {
  bool value = false;
};
struct Path {};

/// The parsed arguments of this verb group; one arm per subcommand.
struct ConfigCommand {
  std::variant<Show, SetRegistry, SetToken, SetInsecure, Path> sub;
};

/// Adds show, set-registry, set-token, set-insecure and path to `verb`.
cli::Extract<ConfigCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand; ends with output::emit, or throws the
/// configuration's load/save/path error (nothing written on a load error).
void run(const ConfigCommand& cmd);

}  // namespace commands::config_cmd
