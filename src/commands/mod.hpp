#pragma once
// The command-line tree and the top-level dispatcher, both read from the
// table of verbs.
#include <string>
#include <vector>

#include "client/rezo_client.hpp"
#include "commands/verbs.hpp"

namespace commands {

struct Cli {
  Command command;

  /// Parses program name + arguments; ends the process on help, version
  /// (status 0) and any rejection (status 2).
  static Cli parse_from(const std::vector<std::string>& args);
};

/// Loads the configuration and builds the registry client.
client::RezoClient make_client();

/// Runs the parsed command to its ending; errors propagate.
void run(Cli cli);

}  // namespace commands
