#include "commands/pkg/install/signatures.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "commands/pkg/install/records.hpp"

namespace commands::pkg::install {

namespace {

// The six texts, each preceded by its length, so that no two different
// sets of texts give the same key.
std::string signature_check_key(std::initializer_list<std::string_view> texts) {
  std::string key;
  for (std::string_view t : texts) key.append(std::to_string(t.size())).append(":").append(t);
  return key;
}

}  // namespace

struct SignatureChecks::Check {
  enum State : int { Queued, Taken, Done, Failed };
  std::string owner, slug, version, integrity, signature, public_key;
  std::atomic<int> state{Queued};
  bool ok = false;  // written before `state` becomes Done

  bool compute() const {
    return core::crypto::verify_signature(owner, slug, version, integrity, signature, public_key);
  }
};

SignatureChecks::SignatureChecks() = default;

SignatureChecks::~SignatureChecks() {
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
}

void SignatureChecks::start(const std::vector<Json>& entries, const std::optional<core::crypto::RegistryKey>& key) {
  if (!key || worker_.joinable() || !checks_.empty()) return;
  for (const auto& raw : entries) {
    const Entry e = read_entry(raw);
    if (!e.owner || e.signature.empty()) continue;
    if (e.signing_key_id && *e.signing_key_id != key->key_id) continue;
    auto check = std::make_unique<Check>();
    check->owner = *e.owner;
    check->slug = e.slug;
    check->version = e.version;
    check->integrity = e.integrity;
    check->signature = e.signature;
    check->public_key = key->public_key;
    std::string k = signature_check_key(
        {check->owner, check->slug, check->version, check->integrity, check->signature, check->public_key});
    if (!index_.emplace(std::move(k), checks_.size()).second) continue;  // the same texts, the same answer
    checks_.push_back(std::move(check));
  }
  if (checks_.empty()) return;
  try {
    worker_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No second thread: every check is done when it is asked for.
  }
}

void SignatureChecks::work() {
  for (auto& check : checks_) {
    if (stop_.load()) return;
    int queued = Check::Queued;
    if (!check->state.compare_exchange_strong(queued, Check::Taken)) continue;
    int outcome = Check::Failed;
    try {
      check->ok = check->compute();
      outcome = Check::Done;
    } catch (const std::exception&) {
      // The asker computes it again and meets the error itself.
    }
    check->state.store(outcome);
    check->state.notify_all();
  }
}

bool SignatureChecks::verifies(std::string_view owner, std::string_view slug, std::string_view version,
                               std::string_view integrity, std::string_view signature, std::string_view public_key) {
  auto found = index_.find(signature_check_key({owner, slug, version, integrity, signature, public_key}));
  if (found == index_.end())
    return core::crypto::verify_signature(owner, slug, version, integrity, signature, public_key);
  Check& check = *checks_[found->second];
  int queued = Check::Queued;
  if (check.state.compare_exchange_strong(queued, Check::Taken)) {
    // Not taken yet: done here, and the thread passes it by.
    try {
      check.ok = check.compute();
    } catch (const std::exception&) {
      check.state.store(Check::Failed);
      throw;
    }
    check.state.store(Check::Done);
    return check.ok;
  }
  check.state.wait(Check::Taken);
  if (check.state.load() == Check::Done) return check.ok;
  return check.compute();
}

}  // namespace commands::pkg::install
