#include "cli_runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/main_body.hpp"
#include "core/state.hpp"
#include "util/atomic_file.hpp"
#include "util/exit.hpp"
#include "util/process.hpp"

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vorn-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& rel, const std::string& content, fs::perms mode) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  fs::permissions(p, mode);
  return p;
}

Sandbox::Sandbox() {
  fs::create_directories(home());
  fs::create_directories(config_home());
  fs::create_directories(bin());
}

fs::path Sandbox::stub(const std::string& name, const std::string& script) const {
  fs::path p = bin() / name;
  std::ofstream(p) << script;
  fs::permissions(p, fs::perms(0755));
  return p;
}

RunResult Sandbox::run(const std::vector<std::string>& args, const std::string& stdin_data,
                       std::optional<fs::path> cwd) const {
  std::map<std::string, std::string> e;
  e["HOME"] = home().string();
  e["XDG_CONFIG_HOME"] = config_home().string();
  e["PATH"] = bin().string() + ":/usr/local/bin:/usr/bin:/bin";
  // Never report usage from tests unless a test asks for it.
  e["VORN_REZO_NO_TELEMETRY"] = "1";
  e["RADARAV_PREFIX"] = (root() / "prefix").string();
  if (const char* asan = std::getenv("ASAN_OPTIONS")) e["ASAN_OPTIONS"] = asan;
  if (const char* ubsan = std::getenv("UBSAN_OPTIONS")) e["UBSAN_OPTIONS"] = ubsan;
  for (const auto& [k, v] : env) e[k] = v;
  std::vector<std::string> argv = launcher;
  argv.push_back(VORN_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, e, stdin_data, cwd ? cwd : std::optional<fs::path>(root()));
}

namespace {

// Points one standard stream at a file for the length of a call.
class Redirect {
public:
  Redirect(int fd, const fs::path& file, int flags) : fd_(fd) {
    int target = ::open(file.c_str(), flags | O_CLOEXEC, 0600);
    if (target < 0) throw std::runtime_error("open " + file.string());
    saved_ = ::dup(fd_);
    ::dup2(target, fd_);
    ::close(target);
  }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

private:
  int fd_;
  int saved_;
};

}  // namespace

RunResult Sandbox::run_here(const std::vector<std::string>& args, const std::string& stdin_data,
                            std::optional<fs::path> cwd) const {
  // The captured streams live in the test's own temporary folder, made
  // before the command's environment (its TMPDIR may name no folder yet).
  TempDir io;
  fs::path in = io.write("stdin", stdin_data);
  // The child's environment, exactly: everything else is removed for the call.
  std::map<std::string, std::string> e;
  e["HOME"] = home().string();
  e["XDG_CONFIG_HOME"] = config_home().string();
  e["PATH"] = bin().string() + ":/usr/local/bin:/usr/bin:/bin";
  e["VORN_REZO_NO_TELEMETRY"] = "1";
  e["RADARAV_PREFIX"] = (root() / "prefix").string();
  for (const auto& [k, v] : env) e[k] = v;
  // The test's own environment and folder, and real exits, come back
  // however the call ends.
  struct Restore {
    std::vector<std::string> env;
    fs::path cwd = fs::current_path();
    Restore() {
      for (char** p = environ; *p; ++p) env.emplace_back(*p);
    }
    ~Restore() {
      util::capture_exits(false);
      std::error_code ec;
      fs::current_path(cwd, ec);
      ::clearenv();
      for (const auto& kv : env) ::putenv(::strdup(kv.c_str()));
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
  } restore;
  ::clearenv();
  for (const auto& [k, v] : e) ::setenv(k.c_str(), v.c_str(), 1);
  fs::current_path(cwd ? *cwd : root());

  RunResult result;
  auto start = std::chrono::steady_clock::now();
  {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    Redirect r0(0, in, O_RDONLY), r1(1, io.path() / "stdout", O_WRONLY | O_CREAT | O_TRUNC),
        r2(2, io.path() / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::string> words{"vorn-rezo"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    util::capture_exits(true);
    try {
      result.status = app::main_body(static_cast<int>(words.size()), argv.data());
    } catch (const util::ExitRequest& exit) {
      result.status = exit.status;
    }
    util::capture_exits(false);
    // The command's process would end here and with it the install lock
    // and what its writers listed.
    core::state::release_install_lock();
    util::forget_listed_folders();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.out = slurp(io.path() / "stdout");
  result.err = slurp(io.path() / "stderr");
  return result;
}

void Sandbox::write_config(const std::string& text) const {
  fs::create_directories(config_file().parent_path());
  std::ofstream(config_file(), std::ios::binary) << text;
}

std::string slurp(const fs::path& path) {
  // Block reads: tests compare whole binaries, and a byte-wise iterator
  // under the sanitizers takes seconds per copy.
  std::ifstream in(path, std::ios::binary);
  std::string out;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) out.append(buf, static_cast<size_t>(in.gcount()));
  return out;
}

namespace {

// With VORN_TEST_SPAWN_LOG set, every start of the program (or a copy of
// it) adds the running test's name as one line to that file, so the cost
// of the process boundary can be counted across a whole test run.
void log_spawn(const std::vector<std::string>& argv) {
  const char* log = std::getenv("VORN_TEST_SPAWN_LOG");
  // The program may come after a launcher's words.
  const auto name = fs::path(VORN_BINARY).filename();
  if (!log || std::none_of(argv.begin(), argv.end(), [&](const auto& w) { return fs::path(w).filename() == name; }))
    return;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string line = test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("(none)");
  line += "\n";
  int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write of a short line: lines from parallel tests never interleave.
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

void touch(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

RunResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& stdin_data, const std::optional<fs::path>& cwd, int timeout_seconds) {
  log_spawn(argv);
  util::ProcessOptions opts;
  opts.stdin_data = stdin_data;
  opts.cwd = cwd;
  opts.clean_env = true;
  opts.env.erase("PATH");
  for (const auto& [k, v] : env) opts.env[k] = v;
  if (!env.count("PATH")) opts.env["PATH"] = std::nullopt;
  opts.timeout_ms = timeout_seconds * 1000;
  auto start = std::chrono::steady_clock::now();
  util::ProcessResult r = util::run_process(argv, opts);
  RunResult result;
  result.status = r.signal ? 128 + r.signal : r.status;
  result.out = std::move(r.out);
  result.err = std::move(r.err);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace testsupport
