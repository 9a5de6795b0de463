#pragma once
// Runs the real vorn-rezo binary as a child process in a sandbox: a
// temporary HOME and XDG_CONFIG_HOME, a minimal environment, no network
// beyond what the test points it at.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace testsupport {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, or 128+signal
  std::string out;
  std::string err;
  double seconds = 0;

  Json out_json() const { return Json::parse(out); }
  Json err_json() const { return Json::parse(err); }
};

/// A temporary folder removed on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  /// Writes a file below the folder (parents created); returns its path.
  fs::path write(const std::string& rel, const std::string& content, fs::perms mode = fs::perms(0644)) const;

private:
  fs::path path_;
};

class Sandbox {
public:
  Sandbox();

  fs::path home() const { return root_.path() / "home"; }
  fs::path config_home() const { return root_.path() / "xdg"; }
  fs::path config_file() const { return config_home() / "vorn-rezo" / "config.json"; }
  fs::path root() const { return root_.path(); }
  /// A folder whose scripts shadow real programs (put first on PATH).
  fs::path bin() const { return root_.path() / "bin"; }

  /// Extra or overridden environment variables for every run.
  std::map<std::string, std::string> env;

  /// Words run() puts before the binary: a wrapper that changes what the
  /// binary inherits (a signal disposition, say) and then execs it.
  std::vector<std::string> launcher;

  /// Points the client at a registry URL (VORN_REZO_REGISTRY).
  void registry(const std::string& url) { env["VORN_REZO_REGISTRY"] = url; }

  /// Writes `text` as the configuration file (folders created).
  void write_config(const std::string& text) const;

  /// Writes an executable stand-in script into bin().
  fs::path stub(const std::string& name, const std::string& script) const;

  /// Runs the binary with `args`; `stdin_data` is fed to its input.
  RunResult run(const std::vector<std::string>& args, const std::string& stdin_data = "",
                std::optional<fs::path> cwd = std::nullopt) const;

  /// Runs the same command inside the test process (no child process):
  /// the same environment, working folder, standard input and captured
  /// output and exit status as run(); the install lock is given up and
  /// the writers' folder listings are forgotten when the command ends, as
  /// its process would. For every test whose point is
  /// not the process boundary (signals, locks held by another process,
  /// timing, start-up, the usage report's thread, binary replacement).
  RunResult run_here(const std::vector<std::string>& args, const std::string& stdin_data = "",
                     std::optional<fs::path> cwd = std::nullopt) const;

private:
  TempDir root_;
};

/// The whole content of a file as bytes ("" when it cannot be read).
std::string slurp(const fs::path& path);

/// Writes `text` to `path`, making its folders first.
void touch(const fs::path& path, const std::string& text = "x");

/// Runs any program with an explicit environment (used by Sandbox::run).
RunResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& stdin_data, const std::optional<fs::path>& cwd, int timeout_seconds = 60);

}  // namespace testsupport
