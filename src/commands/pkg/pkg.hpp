#pragma once
#include <variant>

#include "cli/cli.hpp"
#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"

namespace commands::pkg {

/// Adds the subcommands to the verb's command.
cli::Extract<PkgCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const PkgCommand& cmd);

}  // namespace commands::pkg
