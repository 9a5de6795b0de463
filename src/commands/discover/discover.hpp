#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::discover {

/// `discover search`: full-text search.
struct Search {
  std::string query;
  std::optional<std::string> type_filter;
  std::optional<std::string> sort;
  std::optional<std::uint64_t> limit;
};
/// `discover list`: one section without a query.
struct List {
  std::optional<std::string> type_filter;
  std::optional<std::string> sort;
  std::uint64_t limit = 20;
};
/// `discover popular`.
struct Popular {
  std::optional<std::uint64_t> limit;
};
/// `discover stale`.
struct Stale {
  std::optional<std::uint64_t> limit;
};
/// `discover find`: pages matching discovery triggers.
struct Find {
  std::string triggers;
  std::optional<std::string> type_filter;
  std::optional<std::uint64_t> limit;
};
/// `discover preview`: what would surface for the triggers, and why.
struct Preview {
  std::string triggers;
};
/// `discover triggers`: show a page's triggers, or add and then remove some.
struct Triggers {
  std::string reference;
  std::vector<std::string> add;
  std::vector<std::string> remove;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct DiscoverCommand {
  std::variant<Search, List, Popular, Stale, Find, Preview, Triggers> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<DiscoverCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const DiscoverCommand& cmd);

}  // namespace commands::discover
