#pragma once
// Child processes run from an argument vector (no shell unless the caller
// runs one), with both output streams captured without deadlock.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace util {

struct ProcessOptions {
  std::string stdin_data;                             // fed to the child's input, then closed
  std::optional<std::filesystem::path> cwd;           // working folder
  std::map<std::string, std::optional<std::string>> env;  // set (value) or remove (nullopt)
  bool clean_env = false;                             // start from an empty environment (PATH kept)
  bool capture = true;                                // false: the child inherits our stdout/stderr
  int timeout_ms = 0;                                 // 0: wait forever; else kill after this long
};

struct ProcessResult {
  int status = -1;         // exit status; 128+signal when killed by a signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

/// Runs argv[0] (looked up on the child's PATH) and waits for it. Throws
/// util::Error holding the OS error text when it cannot be started (for a
/// missing program: "No such file or directory (os error 2)").
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

/// True when `program` is found on PATH (or is an existing path).
bool on_path(const std::string& program);

}  // namespace util
