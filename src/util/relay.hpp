#pragma once
// Overlaps receiving a byte stream with the work done on it (hashing,
// writing): chunks are copied into a small ring of buffers and consumed on
// a second thread, so memory stays flat whatever the stream's length. Where
// no thread can be created, the same work is done on the caller's thread.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace util {

class ChunkRelay {
public:
  using Consumer = std::function<void(std::string_view)>;

  /// `consume` sees every pushed byte once, in order. The first
  /// `inline_bytes` are consumed on the caller's thread as they come (a
  /// short stream never starts a thread); past them a worker takes over,
  /// fed through `slots` buffers of `slot_bytes` each. When the worker
  /// cannot be started, the rest is consumed on the caller's thread too.
  explicit ChunkRelay(Consumer consume, std::size_t inline_bytes = 256 * 1024, std::size_t slots = 4,
                      std::size_t slot_bytes = 1 << 20);
  /// Stops the worker (bytes not yet consumed are dropped) and waits for it.
  ~ChunkRelay();
  ChunkRelay(const ChunkRelay&) = delete;
  ChunkRelay& operator=(const ChunkRelay&) = delete;

  /// Hands `bytes` on. Once `consume` has thrown, rethrows its exception
  /// (here or from finish) and consumes nothing more.
  void push(std::string_view bytes);
  /// Waits until every pushed byte was consumed; rethrows what `consume`
  /// threw. Call once, after the last push.
  void finish();

private:
  struct Slot {
    std::vector<char> data;
    std::size_t used = 0;
  };
  bool start();
  void consume_here(std::string_view bytes);
  void publish_current();
  void work();
  void rethrow_failure();

  Consumer consume_;
  std::size_t inline_left_;
  std::size_t slot_count_;
  std::size_t slot_bytes_;

  std::vector<Slot> slots_;
  // Ring positions: slots [head_, tail_) are full and wait for the worker;
  // the caller fills slot tail_ % n. Guarded by mu_.
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  bool closing_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::mutex mu_;
  std::condition_variable ready_;  // a slot was filled, or closing
  std::condition_variable freed_;  // a slot was consumed, or the worker failed
  std::thread worker_;
};

}  // namespace util
