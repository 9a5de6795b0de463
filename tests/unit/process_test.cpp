// Child processes: input and output pumped together, the deadline kept,
// no descriptor leaked when setting up fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>

#include "util/error.hpp"
#include "util/process.hpp"

namespace {

// A hang is reported as a failure instead of stalling the whole run; the
// bound is far above what any of these children needs.
util::ProcessResult run_watched(const std::vector<std::string>& argv, const util::ProcessOptions& opts) {
  auto task = std::async(std::launch::async, [&] { return util::run_process(argv, opts); });
  if (task.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
    std::fprintf(stderr, "run_process never returned\n");
    std::_Exit(1);
  }
  return task.get();
}

TEST(RunProcess, FeedsInputWhileTheChildFillsItsOutput) {
  util::ProcessOptions opts;
  opts.stdin_data.assign(1 << 20, 'x');
  opts.timeout_ms = 120000;
  // Writes more than a pipe holds before it reads anything.
  auto r = run_watched({"sh", "-c", "head -c 200000 /dev/zero; wc -c; echo done >&2"}, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), 200000u + 8u);
  EXPECT_EQ(r.out.substr(200000), "1048576\n");
  EXPECT_EQ(r.err, "done\n");
}

TEST(RunProcess, TimeoutEndsAChildThatNeitherReadsNorExits) {
  struct Case {
    const char* what;
    std::string input;
    bool capture;
  };
  for (const auto& c : std::vector<Case>{{"unread input", std::string(1 << 20, 'x'), true},
                                         {"output not captured", "", false},
                                         {"quiet child", "", true}}) {
    util::ProcessOptions opts;
    opts.stdin_data = c.input;
    opts.capture = c.capture;
    opts.timeout_ms = 200;
    auto r = run_watched({"sleep", "60"}, opts);
    EXPECT_TRUE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, 128 + 9) << c.what;
  }
}

std::set<int> open_fds() {
  std::set<int> fds;
  for (int fd = 0; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) fds.insert(fd);
  return fds;
}

TEST(RunProcess, FailedPipeSetupClosesThePipesAlreadyMade) {
  auto before = open_fds();
  // A descriptor limit that leaves room for the first pipe only.
  int limit = 0;
  for (int free_slots = 0; free_slots < 3; ++limit)
    if (!before.count(limit)) ++free_slots;
  // The sanitizer runtime checks an object's type the first time it meets
  // it and may need a descriptor to do so: meet the error type first.
  try {
    throw util::Error("warm-up");
  } catch (const util::Error& e) {
    EXPECT_STREQ(e.what(), "warm-up");
  }
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(limit);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  bool threw = false;
  try {
    util::run_process({"true"});
  } catch (const util::Error&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_TRUE(threw);
  EXPECT_EQ(open_fds(), before);
}

}  // namespace
