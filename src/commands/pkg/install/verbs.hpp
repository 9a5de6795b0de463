#pragma once
// The install-side pkg verbs besides install itself, built on the install
// driver (install.hpp) and the state files: add, uninstall, update,
// outdated, audit, ci and bootstrap.
#include <optional>
#include <string>
#include <vector>

#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"

namespace commands::pkg::install {

/// Records the references in ./package.json (`dependencies`, or
/// `devDependencies` with --dev; "*" for "latest"), then installs them.
void add(const client::RezoClient& client, const InstallArgs& args);

/// Removes installed packages (refusing one others depend on unless
/// `force`): runs its uninstall.sh, deletes its module directory and the
/// skills it delivered, and rewrites .installed.json. Emits {removed}.
/// A failing reference saves the removals made before it, then throws.
void uninstall(const std::vector<std::string>& refs, bool force);

/// Re-resolves the named (or all) installed packages at "latest" in sweep
/// mode.
void update(const client::RezoClient& client, const std::vector<std::string>& refs);

/// Asks the registry which installed packages are behind; with `quiet`
/// prints nothing and exits 1 when any is.
void outdated(const client::RezoClient& client, bool quiet);

/// Deprecation report over the installed packages; never writes. Warns
/// instead of reporting clean when no lookup got an answer.
void audit(const client::RezoClient& client);

/// Replays .lock.json's resolved entries through the pipeline and rewrites
/// .installed.json (also, for the entries before it, when one fails).
void ci(const client::RezoClient& client);

/// Installs `slug` (default "vorn/core") at "latest".
void bootstrap(const client::RezoClient& client, const std::optional<std::string>& slug);

}  // namespace commands::pkg::install
