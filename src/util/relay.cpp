/*
 * Passes a byte stream to one consumer in order: first on the caller's thread, then, past an
 * inline budget, on a worker thread fed through a ring of fixed-size slots. push fills the slot at
 * tail_, publish_current hands each full slot over and blocks while all slots are taken, work
 * consumes from head_, and finish hands over the last partial slot and joins. A consumer exception
 * is kept in failure_ and rethrown to the caller. The counters below let tests make every worker
 * start fail.
 */
#include "util/relay.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>

#include "util/relay_testing.hpp"

namespace util {

namespace {
// Number of live RefuseRelayThreads; while it is above zero, start() fails.
std::atomic<int> g_refusing{0};
// Running total of refusals; each guard keeps its starting value, so refused() counts only its
// own.
std::atomic<std::size_t> g_refused{0};
}  // namespace

namespace testing {
RefuseRelayThreads::RefuseRelayThreads() : before_(g_refused.load()) {
  ++g_refusing;
}
RefuseRelayThreads::~RefuseRelayThreads() {
  --g_refusing;
}
std::size_t RefuseRelayThreads::refused() const {
  return g_refused.load() - before_;
}
}  // namespace testing

// A slot size of at least 1 keeps push's copy loop advancing: with 0, every copy would be 0 bytes
// and the loop would never end.
ChunkRelay::ChunkRelay(Consumer consume, std::size_t inline_bytes, std::size_t slots, std::size_t slot_bytes)
    : consume_(std::move(consume)), inline_left_(inline_bytes), slot_count_(std::max<std::size_t>(slots, 2)),
      slot_bytes_(std::max<std::size_t>(slot_bytes, 1)) {}

// stop_ makes work return at its next wait even with slots still full, so their bytes are never
// consumed.
ChunkRelay::~ChunkRelay() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  ready_.notify_one();
  worker_.join();
}

void ChunkRelay::rethrow_failure() {
  std::exception_ptr e;
  {
    std::lock_guard lk(mu_);
    e = failure_;
  }
  if (e) std::rethrow_exception(e);
}

bool ChunkRelay::start() {
  slots_.resize(slot_count_);
  for (Slot& s : slots_) s.data.resize(slot_bytes_);
  try {
    // Throws the same type as a failed thread constructor, so the test path and the real one share
    // the catch below.
    if (g_refusing.load() > 0) {
      ++g_refused;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    worker_ = std::thread([this] { work(); });
    return true;
  } catch (const std::system_error&) {
    // No thread can be created (a process limit that counts threads, an
    // address space too small for another stack): a download still works,
    // only without the overlap.
    slots_ = {};
    return false;
  }
}

void ChunkRelay::consume_here(std::string_view bytes) {
  try {
    consume_(bytes);
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

void ChunkRelay::push(std::string_view bytes) {
  if (!worker_.joinable()) {
    if (failure_) std::rethrow_exception(failure_);
    // Example with a 256 KiB budget: a 100 KiB push is consumed here and leaves 156 KiB, and a
    // later 200 KiB push exceeds it and starts the worker. When start fails, the budget becomes
    // the maximum, so later pushes stay inline and never retry.
    if (bytes.size() > inline_left_ && !start()) inline_left_ = std::numeric_limits<std::size_t>::max();
    if (!worker_.joinable()) {
      inline_left_ -= bytes.size();
      consume_here(bytes);
      return;
    }
  }
  rethrow_failure();
  while (!bytes.empty()) {
    Slot& s = slots_[tail_ % slot_count_];
    std::size_t n = std::min(bytes.size(), slot_bytes_ - s.used);
    std::memcpy(s.data.data() + s.used, bytes.data(), n);
    s.used += n;
    bytes.remove_prefix(n);
    if (s.used == slot_bytes_) publish_current();
  }
}

// Hands the slot being filled to the worker and waits until the next one
// is free. Only the caller's thread moves tail_, so reading it unlocked is safe.
void ChunkRelay::publish_current() {
  std::unique_lock lk(mu_);
  if (failure_) std::rethrow_exception(failure_);
  ++tail_;
  ready_.notify_one();
  // With 4 slots, tail_ 5 and head_ 1 mean four slots are waiting, and slot 5 % 4 = 1 is still the
  // worker's; the caller blocks until head_ reaches 2.
  freed_.wait(lk, [&] { return tail_ - head_ < slot_count_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  slots_[tail_ % slot_count_].used = 0;
}

void ChunkRelay::work() {
  for (;;) {
    Slot* s = nullptr;
    {
      std::unique_lock lk(mu_);
      ready_.wait(lk, [&] { return stop_ || head_ < tail_ || closing_; });
      if (stop_ || head_ == tail_) return;
      s = &slots_[head_ % slot_count_];
    }
    try {
      // Runs unlocked, so the caller fills other slots meanwhile; this slot cannot be reused until
      // head_ moves past it.
      consume_(std::string_view(s->data.data(), s->used));
    } catch (...) {
      std::lock_guard lk(mu_);
      failure_ = std::current_exception();
      freed_.notify_one();
      return;
    }
    {
      std::lock_guard lk(mu_);
      ++head_;
    }
    freed_.notify_one();
  }
}

void ChunkRelay::finish() {
  if (!worker_.joinable()) {
    if (failure_) std::rethrow_exception(failure_);
    return;
  }
  {
    std::lock_guard lk(mu_);
    // A partly filled slot is handed over as if full; closing_ lets work return once head_ reaches
    // tail_.
    if (slots_[tail_ % slot_count_].used > 0) ++tail_;
    closing_ = true;
  }
  ready_.notify_one();
  worker_.join();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace util
