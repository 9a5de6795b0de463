#pragma once
// One resolved entry from the registry to the prefix: download, integrity,
// signature, archive safety, private staging, swap, scripts, skills and the
// two in-memory records.
#include <optional>
#include <string>

#include "client/rezo_client.hpp"
#include "commands/pkg/install/options.hpp"
#include "core/crypto.hpp"
#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::pkg::install {

/// Installs one resolve entry and returns its package name. `installed`
/// and `lock_records` are updated in memory only (when they are objects):
/// a success replaces the package's records; a failure after the old
/// module directory was replaced drops them, so no record outlives its
/// folder. A refusal before that point (integrity, signature, key, archive
/// safety, an off-registry download path) leaves the prefix untouched.
/// Skill-delivery hints are appended to `hints`. Throws util::Error whose
/// message starts with the package as "name@version".
std::string install_one(const client::RezoClient& client, const Json& entry, Json& installed, Json& lock_records,
                        const Opts& opts, const std::optional<core::crypto::RegistryKey>& key, hints::Hints& hints);

/// Removes what interrupted runs left: private download folders
/// (".cache/.dl-*") and temporary siblings of the state files. Callers hold
/// the install lock. Never fails.
void sweep_interrupted_leftovers();

}  // namespace commands::pkg::install
