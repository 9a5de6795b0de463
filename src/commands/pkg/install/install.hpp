#pragma once
// The install driver: specs resolved by the registry, the signing key
// fetched once, each entry through the pipeline in the registry's order,
// both state files written once at the end.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"
#include "commands/pkg/install/options.hpp"
#include "core/crypto.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace commands::pkg::install {

/// Installed name to installed version, ordered by name. Its presence puts
/// `run_install` in sweep mode (used by `update`).
using PreviousVersions = std::map<std::string, std::string>;

/// `pkg install`: under the install lock, the references become specs (no
/// reference: every installed record at its recorded version) and go to
/// `run_install`.
void install(const client::RezoClient& client, const InstallArgs& args);

/// Resolves `specs` (name to spec text, in order) and installs the answer,
/// then writes .installed.json and .lock.json and prints the summary. A
/// failing non-optional entry outside sweep mode saves what was installed
/// before it and throws its error. In sweep mode, refusals drop packages
/// with hints and ask again, and per-package failures become hints. The
/// caller holds the install lock.
void run_install(Json specs, const client::RezoClient& client, const Opts& opts,
                 const std::optional<PreviousVersions>& previous);

/// A lockfile's resolved entries and lock records, installed as recorded.
struct Replay {
  std::vector<Json> entries;
  Json records = Json::object();
};

/// Installs `replay.entries` in their order without asking the registry to
/// resolve: any failure (an optional entry's too) saves .installed.json and
/// throws; .lock.json is never rewritten. Prints {replayed, from:
/// "lockfile"} with the pipeline's hints. The caller holds the install lock.
void run_install(Replay replay, const client::RezoClient& client, const Opts& opts);

/// GET /api/signing-key (a failed or refused request gives no fetched key)
/// checked against the pin for the client's registry. Throws when the key
/// changed.
std::optional<core::crypto::RegistryKey> fetch_registry_key(const client::RezoClient& client);

/// The exception as util::Error (its what() when it is another kind).
util::Error as_error(const std::exception& e);

}  // namespace commands::pkg::install
