// Child processes: input and output pumped together, the deadline kept,
// no descriptor leaked when setting up fails or passed on to the child, and
// a status that cannot be collected never read as an exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
    util::Output output;
  };
  for (const auto& c : std::vector<Case>{{"unread input", std::string(1 << 20, 'x'), util::Output::Capture},
                                         {"output not captured", "", util::Output::Inherit},
                                         {"quiet child", "", util::Output::Capture}}) {
    util::ProcessOptions opts;
    opts.stdin_data = c.input;
    opts.out = opts.err = c.output;
    opts.timeout_ms = 200;
    auto r = run_watched({"sleep", "60"}, opts);
    EXPECT_TRUE(r.timed_out) << c.what;
    EXPECT_EQ(r.signal, SIGKILL) << c.what;
    EXPECT_EQ(r.status, -1) << c.what;
  }
}

TEST(RunProcess, StatusTellsAnExitFromASignal) {
  struct Case {
    std::string script;
    int status, signal;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{"exit 0", 0, 0, "exit status: 0"},
                                         {"exit 3", 3, 0, "exit status: 3"},
                                         {"exit 137", 137, 0, "exit status: 137"},
                                         {"kill -KILL $$", -1, SIGKILL, "signal: 9 (SIGKILL)"},
                                         {"kill -TERM $$", -1, SIGTERM, "signal: 15 (SIGTERM)"},
                                         {"kill -PIPE $$", -1, SIGPIPE, "signal: 13 (SIGPIPE)"}}) {
    auto r = run_watched({"sh", "-c", c.script}, {});
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
    EXPECT_EQ(r.success(), c.script == "exit 0") << c.script;
    EXPECT_EQ(r.status_text(), c.text) << c.script;
  }
}

// Points this process's descriptor `fd` at a file for the length of a scope.
class Redirect {
public:
  Redirect(int fd, const std::string& file, int flags) : fd_(fd) {
    std::fflush(nullptr);
    int target = ::open(file.c_str(), flags | O_CLOEXEC, 0600);
    saved_ = ::dup(fd_);
    ::dup2(target, fd_);
    ::close(target);
  }
  ~Redirect() {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

private:
  int fd_, saved_;
};

std::string read_all(const std::string& file) {
  std::string out;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

TEST(RunProcess, EachStreamIsFedCapturedOrShared) {
  using util::Input;
  using util::Output;
  struct Case {
    std::string what;
    Input input;
    Output out, err;
    // What the child's streams end up holding: captured, and what reached
    // our own standard output and standard error.
    std::string captured_out, captured_err, our_out, our_err;
  };
  // Our input holds "typed"; a fed child gets "fed"; our buffered "ours"
  // always comes before anything the child writes to a shared stream.
  const std::vector<Case> cases = {
      {"fed and captured", Input::Feed, Output::Capture, Output::Capture, "in:fed\n", "err\n", "ours\n", ""},
      {"all shared", Input::Inherit, Output::Inherit, Output::Inherit, "", "", "ours\nin:typed\n", "err\n"},
      {"output to our error", Input::Inherit, Output::ToStderr, Output::Inherit, "", "", "ours\n", "in:typed\nerr\n"},
      {"output to our error, error captured", Input::Feed, Output::ToStderr, Output::Capture, "", "err\n", "ours\n",
       "in:fed\n"},
  };
  char tmpl[] = "/tmp/vorn-process-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const auto& c : cases) {
    {
      FILE* in = std::fopen((dir + "/in").c_str(), "wb");
      std::fputs("typed\n", in);
      std::fclose(in);
    }
    util::ProcessResult r;
    {
      Redirect r0(0, dir + "/in", O_RDONLY), r1(1, dir + "/out", O_WRONLY | O_CREAT | O_TRUNC),
          r2(2, dir + "/err", O_WRONLY | O_CREAT | O_TRUNC);
      std::fputs("ours\n", stdout);  // left in the buffer
      util::ProcessOptions opts;
      opts.input = c.input;
      opts.stdin_data = "fed\n";
      opts.out = c.out;
      opts.err = c.err;
      r = run_watched({"sh", "-c", "read line; echo \"in:$line\"; echo err >&2"}, opts);
    }
    EXPECT_TRUE(r.success()) << c.what;
    EXPECT_EQ(r.out, c.captured_out) << c.what;
    EXPECT_EQ(r.err, c.captured_err) << c.what;
    EXPECT_EQ(read_all(dir + "/out"), c.our_out) << c.what;
    EXPECT_EQ(read_all(dir + "/err"), c.our_err) << c.what;
  }
  for (const char* f : {"/in", "/out", "/err"}) std::remove((dir + f).c_str());
  ::rmdir(dir.c_str());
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

// With SIGCHLD ignored the kernel reaps the child itself and waitpid
// fails: whatever the child did, that is an error naming it.
TEST(RunProcess, AStatusThatCannotBeCollectedIsAnErrorNamingTheProgram) {
  struct Case {
    std::vector<std::string> argv;
    int timeout_ms;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"sh", "-c", "exit 3"}, 0, "waiting for sh: No child processes (os error 10)"},
      {{"sh", "-c", "exit 0"}, 120000, "waiting for sh: No child processes (os error 10)"},
      {{"sleep", "60"}, 200, "waiting for sleep: No child processes (os error 10)"},  // killed at the deadline
  };
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  for (const auto& c : cases) {
    util::ProcessOptions opts;
    opts.timeout_ms = c.timeout_ms;
    std::string error = "returned";
    try {
      run_watched(c.argv, opts);
    } catch (const util::Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.argv.back();
  }
  ::sigaction(SIGCHLD, &old, nullptr);
}

TEST(RunProcess, TheChildGetsNoDescriptorOfOursBeyondItsStandardStreams) {
  // Descriptors a library may leave inheritable: a file at the lowest free
  // number, a socket pair, one far up.
  int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  int far = ::dup2(file, 200);
  ASSERT_EQ(far, 200);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The listing goes to a captured standard output, after a fed input;
  // standard error is captured or shared. ls's own descriptor on the folder
  // it lists is 3.
  for (auto err : {util::Output::Capture, util::Output::Inherit}) {
    util::ProcessOptions opts;
    opts.stdin_data = "fed\n";
    opts.err = err;
    auto r = run_watched({"sh", "-c", "read line && ls /proc/self/fd"}, opts);
    EXPECT_TRUE(r.success()) << r.err;
    EXPECT_EQ(r.out, "0\n1\n2\n3\n");
  }
  for (int fd : {file, pair[0], pair[1], far}) ::close(fd);
}

}  // namespace
