// The chunk relay: every byte consumed once and in order, whether inline,
// through the ring, or on the caller's thread when no thread can be
// created; a consumer's failure comes back to the producer.
#include "util/relay.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "util/error.hpp"
#include "util/relay_testing.hpp"

namespace {

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

}  // namespace

TEST(ChunkRelay, ConsumesEveryByteInOrder) {
  struct Case {
    const char* name;
    std::size_t total, chunk, inline_bytes, slots, slot_bytes;
    bool threaded;  // whether the stream outgrows the inline part
  };
  const Case cases[] = {
      {"all inline", 1000, 100, 4096, 2, 64, false},
      {"exactly the inline part", 4096, 512, 4096, 2, 64, false},
      {"chunks larger than a slot", 10000, 700, 0, 3, 64, true},
      {"chunks smaller than a slot", 10000, 7, 0, 2, 1000, true},
      {"slot-sized chunks", 8192, 256, 0, 4, 256, true},
      {"inline then ring", 50000, 333, 2000, 2, 128, true},
      {"one chunk at all", 5000, 5000, 100, 2, 64, true},
  };
  // Where no thread can be created, a stream that would have started one
  // is consumed on the caller's thread, whole and in order.
  for (bool refused : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (refused ? ", no thread" : ""));
      std::optional<util::testing::RefuseRelayThreads> no_threads;
      if (refused) no_threads.emplace();
      const std::string input = pattern(c.total);
      std::string seen;
      std::thread::id caller = std::this_thread::get_id();
      bool off_thread = false;
      {
        util::ChunkRelay relay(
            [&](std::string_view bytes) {
              seen.append(bytes);
              off_thread = off_thread || std::this_thread::get_id() != caller;
            },
            c.inline_bytes, c.slots, c.slot_bytes);
        for (std::size_t off = 0; off < input.size(); off += c.chunk)
          relay.push(std::string_view(input).substr(off, c.chunk));
        relay.finish();
      }
      EXPECT_EQ(seen.size(), input.size());
      EXPECT_TRUE(seen == input);
      EXPECT_EQ(off_thread, c.threaded && !refused);
      // One refused start at most: the relay does not ask again per chunk.
      if (refused) {
        EXPECT_EQ(no_threads->refused(), c.threaded ? 1u : 0u);
      }
    }
}

TEST(ChunkRelay, ConsumerFailureReachesTheProducer) {
  // Failing inline, on the worker while the producer still pushes, and on
  // the last bytes (seen only by finish).
  struct Case {
    const char* name;
    std::size_t fail_at;  // the consumer throws once it has seen this many bytes
    std::size_t inline_bytes;
  };
  const Case cases[] = {{"inline", 300, 1 << 20}, {"worker, mid-stream", 3000, 0}, {"worker, last slot", 99990, 0}};
  for (bool refused : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (refused ? ", no thread" : ""));
      std::optional<util::testing::RefuseRelayThreads> no_threads;
      if (refused) no_threads.emplace();
      const std::string input = pattern(100000);
      std::size_t seen = 0;
      std::size_t calls_after_failure = 0;
      bool failed = false;
      bool caught = false;
      try {
        util::ChunkRelay relay(
            [&](std::string_view bytes) {
              if (failed) ++calls_after_failure;
              seen += bytes.size();
              if (seen >= c.fail_at && !failed) {
                failed = true;
                throw util::Error("writing out.bin", util::Error("No space left on device (os error 28)"));
              }
            },
            c.inline_bytes, 2, 1024);
        for (std::size_t off = 0; off < input.size(); off += 100) relay.push(std::string_view(input).substr(off, 100));
        relay.finish();
      } catch (const util::Error& e) {
        caught = true;
        EXPECT_STREQ(e.what(), "writing out.bin: No space left on device (os error 28)");
      }
      EXPECT_TRUE(caught);
      EXPECT_EQ(calls_after_failure, 0u);
    }
}

TEST(ChunkRelay, AbandonedStreamStopsTheWorker) {
  // A transfer that fails mid-body never calls finish: the destructor must
  // stop the worker without waiting for more bytes.
  std::size_t seen = 0;
  {
    util::ChunkRelay relay([&](std::string_view bytes) { seen += bytes.size(); }, 0, 2, 64);
    std::string piece = pattern(100);
    for (int i = 0; i < 10; ++i) relay.push(piece);
  }
  EXPECT_LE(seen, 1000u);
}
