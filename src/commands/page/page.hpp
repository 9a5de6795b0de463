#pragma once
#include <optional>
#include <string>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::page {

/// The parsed arguments of this verb group; one arm per subcommand.
struct PageCommand {
  std::variant<std::monostate> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<PageCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const PageCommand& cmd);

}  // namespace commands::page

namespace commands::page {

/// `watch`: at most one of the level flags.
struct WatchArgs {
  std::string reference;
  bool all = false;
  bool ignore = false;
  bool default_level = false;
};

/// The level the flags ask for; none shows the current state.
std::optional<std::string> watch_level(const WatchArgs& args);

/// Shows (no level) or sets the caller's watch state of a page.
void watch(const client::RezoClient& client, const WatchArgs& args);

}  // namespace commands::page
