#include "util/process.hpp"
#include "util/fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "util/error.hpp"
#include "util/text.hpp"

extern char** environ;

namespace util {

namespace {

struct Pipe {
  Fd read, write;
};

Pipe make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw os_error("pipe", errno);
  return {Fd(ends[0]), Fd(ends[1])};
}

}  // namespace

bool on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (const auto& dir : split(path, ':')) {
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  if (argv.empty()) throw Error("empty command");
  std::map<std::string, std::string> env;
  if (!opts.clean_env) {
    for (char** e = environ; e && *e; ++e) {
      std::string kv(*e);
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  } else if (const char* p = std::getenv("PATH")) {
    env["PATH"] = p;
  }
  for (const auto& [k, v] : opts.env) {
    if (v)
      env[k] = *v;
    else
      env.erase(k);
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  // Every pipe end is owned, so a failure part-way (a later pipe2, the
  // spawn) closes the ends already made.
  const bool feed = opts.input == Input::Feed;
  Pipe in_pipe, out_pipe, err_pipe;
  if (feed) in_pipe = make_pipe();
  if (opts.out == Output::Capture) out_pipe = make_pipe();
  if (opts.err == Output::Capture) err_pipe = make_pipe();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (feed) posix_spawn_file_actions_adddup2(&fa, in_pipe.read.get(), 0);
  if (opts.out == Output::Capture) posix_spawn_file_actions_adddup2(&fa, out_pipe.write.get(), 1);
  if (opts.out == Output::ToStderr) posix_spawn_file_actions_adddup2(&fa, 2, 1);
  if (opts.err == Output::Capture) posix_spawn_file_actions_adddup2(&fa, err_pipe.write.get(), 2);
  // Nothing of ours beyond 0-2 reaches the child: a registry connection or
  // libcurl's socket pair left open would let a script write into it or
  // keep it alive after we exit. Runs after the dup2s, so their sources
  // close too.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (opts.cwd) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // An ignored SIGCHLD would make the child's own waits lose its children's statuses.
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  // Resolve the program on the child's PATH ourselves: changing our own
  // environment would race the background thread.
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto it = env.find("PATH");
    std::string search = it != env.end() ? it->second : std::string();
    for (const auto& dir : split(search, ':')) {
      std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
    }
  }
  // What we printed so far comes before anything a child writes to a
  // stream it shares with us.
  std::fflush(nullptr);
  pid_t pid = 0;
  int rc = program.find('/') == std::string::npos
               ? ENOENT
               : ::posix_spawn(&pid, program.c_str(), &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  in_pipe.read.reset();
  out_pipe.write.reset();
  err_pipe.write.reset();
  if (rc != 0) throw Error(os_error_text(rc));

  // A child that exits without reading its input must not kill us with
  // SIGPIPE: block it on this thread while feeding, and drop any it raised.
  sigset_t pipe_set, old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

  // Our ends never block: a child may fill its output before it reads its
  // input, so input and outputs are pumped together, one ready chunk at a
  // time, and the deadline is checked between chunks.
  Fd& in_fd = in_pipe.write;
  if (opts.stdin_data.empty()) in_fd.reset();
  for (Fd* fd : {&in_fd, &out_pipe.read, &err_pipe.read})
    if (fd->ok()) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);

  using Clock = std::chrono::steady_clock;
  const bool bounded = opts.timeout_ms > 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(opts.timeout_ms);
  auto ms_left = [&]() -> int {
    if (!bounded) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
  };

  ProcessResult result;
  std::size_t written = 0;
  while (in_fd.ok() || out_pipe.read.ok() || err_pipe.read.ok()) {
    if (bounded && Clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    std::vector<pollfd> fds;
    if (in_fd.ok()) fds.push_back({in_fd.get(), POLLOUT, 0});
    if (out_pipe.read.ok()) fds.push_back({out_pipe.read.get(), POLLIN, 0});
    if (err_pipe.read.ok()) fds.push_back({err_pipe.read.get(), POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), ms_left());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_fd.get()) {
        ssize_t w = ::write(in_fd.get(), opts.stdin_data.data() + written, opts.stdin_data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == opts.stdin_data.size()) in_fd.reset();
        continue;
      }
      Fd& src = p.fd == out_pipe.read.get() ? out_pipe.read : err_pipe.read;
      char buf[65536];
      ssize_t r = ::read(src.get(), buf, sizeof buf);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r <= 0) {
        src.reset();
        continue;
      }
      (&src == &out_pipe.read ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
    }
  }
  in_fd.reset();
  out_pipe.read.reset();
  err_pipe.read.reset();
  if (!sigismember(&old_mask, SIGPIPE)) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }

  // The child may outlive its output (or have none captured): the deadline
  // still holds while waiting for it. A status that cannot be collected
  // (SIGCHLD ignored: the kernel reaps the child itself) is an error, never
  // read as an exit.
  auto lost = [&](int err) { return os_error("waiting for " + argv[0], err); };
  int wstatus = 0;
  for (std::chrono::milliseconds nap(1);;) {
    if (result.timed_out) {
      ::kill(pid, SIGKILL);
      pid_t w;
      while ((w = ::waitpid(pid, &wstatus, 0)) < 0 && errno == EINTR) {
      }
      if (w < 0) throw lost(errno);
      break;
    }
    pid_t w = ::waitpid(pid, &wstatus, bounded ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) throw lost(errno);
    if (w == 0) {
      if (Clock::now() >= deadline) {
        result.timed_out = true;
        continue;
      }
      std::this_thread::sleep_for(std::min(nap, std::chrono::milliseconds(ms_left() + 1)));
      nap = std::min(nap * 2, std::chrono::milliseconds(50));
    }
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = -1;
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

std::string ProcessResult::status_text() const {
  if (signal == 0) return "exit status: " + std::to_string(status);
  const char* abbrev = ::sigabbrev_np(signal);
  return "signal: " + std::to_string(signal) + (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
}

}  // namespace util
