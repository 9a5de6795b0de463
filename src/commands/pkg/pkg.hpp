#pragma once
// The `pkg` verb: its argument tree and its dispatcher.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"
#include "util/json.hpp"

namespace commands::pkg {

/// Adds the 28 verbs to the `pkg` command, in the help listing's order,
/// and makes any other word after `pkg` the catch-all, which takes every
/// later word verbatim.
cli::Extract<PkgCommand> augment_subcommands(CLI::App& verb);

/// Hands out the registry client, building it on first use: verbs that
/// work only on local files never load the configuration or touch the
/// network.
using ClientSource = std::function<const client::RezoClient&()>;

/// Runs the parsed verb to its ending; errors propagate unchanged.
void run(const ClientSource& client, const PkgCommand& cmd);

/// "name@version" per installed entry in the state's order; "0.0.0" when
/// the record has no text version.
std::vector<std::string> installed_specs(const Json& installed);

/// Name to version, ordered by name, for the entries whose record has a
/// text version.
std::map<std::string, std::string> previous_versions(const Json& installed);

}  // namespace commands::pkg
