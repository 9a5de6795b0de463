#pragma once
// The signature checks of one install run, done ahead on a second thread
// while the packages before them download and unpack: a check depends only
// on the entry's texts and the registry key, never on the downloaded bytes.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/crypto.hpp"
#include "util/json.hpp"

namespace commands::pkg::install {

/// Answers `core::crypto::verify_signature` for the entries of one run.
/// `start` hands the checks the entries will need to a second thread, in
/// the entries' order; a check asked for before that thread took it is done
/// by the asker, one under way is waited for. Every answer (or error) is the
/// one `verify_signature` gives for the same texts: only when it is computed
/// changes, so what a run prints and leaves does not.
class SignatureChecks {
public:
  SignatureChecks();
  /// Stops after the check under way and joins the thread.
  ~SignatureChecks();
  SignatureChecks(const SignatureChecks&) = delete;
  SignatureChecks& operator=(const SignatureChecks&) = delete;

  /// Queues the check of each entry that has an owner and a signature and
  /// names no other key than `key` (nothing without a key), and starts the
  /// thread when there is any. At most once per object.
  void start(const std::vector<Json>& entries, const std::optional<core::crypto::RegistryKey>& key);

  /// `core::crypto::verify_signature` of the same arguments.
  bool verifies(std::string_view owner, std::string_view slug, std::string_view version, std::string_view integrity,
                std::string_view signature, std::string_view public_key);

private:
  struct Check;
  void work();

  std::vector<std::unique_ptr<Check>> checks_;
  std::unordered_map<std::string, std::size_t> index_;  // the texts of a check -> its place
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace commands::pkg::install
