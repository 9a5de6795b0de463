#pragma once
// One resolved entry from the registry to the prefix: download, integrity,
// signature, archive safety, private staging, swap, scripts, skills and the
// two in-memory records.
#include <filesystem>
#include <optional>
#include <string>

#include "client/rezo_client.hpp"
#include "commands/pkg/install/options.hpp"
#include "commands/pkg/install/signatures.hpp"
#include "commands/pkg/install/staging.hpp"
#include "core/crypto.hpp"
#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::pkg::install {

/// What the installs of one command share: the private folder
/// (".cache/.dl-XXXXXX", mode 0700) their downloads pass through before
/// they are checked, made on first use and removed with whatever it holds
/// on destruction (one per command: making and removing a folder costs far
/// more than the small files in it), the sweep of staging leftovers and the
/// signature checks.
class InstallRun {
public:
  InstallRun() = default;
  ~InstallRun();
  InstallRun(const InstallRun&) = delete;
  InstallRun& operator=(const InstallRun&) = delete;
  /// The download folder, made now if it is not there yet. Throws util::Error.
  const std::filesystem::path& download_dir();
  StaleTmpSweep& leftovers() { return leftovers_; }
  SignatureChecks& signatures() { return signatures_; }

private:
  std::filesystem::path download_dir_;
  StaleTmpSweep leftovers_;
  SignatureChecks signatures_;
};

/// Installs one resolve entry and returns its package name. Its download
/// passes through `run`'s folder and leaves it, kept in the cache or removed. `installed`
/// and `lock_records` are updated in memory only (when they are objects):
/// a success replaces the package's records; a failure after the old
/// module directory was replaced drops them, so no record outlives its
/// folder. A refusal before that point (integrity, signature, key, archive
/// safety, an off-registry download path) leaves the prefix untouched.
/// Skill-delivery hints are appended to `hints`. Throws util::Error whose
/// message starts with the package as "name@version".
std::string install_one(const client::RezoClient& client, InstallRun& run, const Json& entry, Json& installed,
                        Json& lock_records, const Opts& opts, const std::optional<core::crypto::RegistryKey>& key,
                        hints::Hints& hints);

/// Removes what interrupted runs left: private download folders
/// (".cache/.dl-*") and temporary siblings of the state files. Callers hold
/// the install lock. Never fails.
void sweep_interrupted_leftovers();

}  // namespace commands::pkg::install
