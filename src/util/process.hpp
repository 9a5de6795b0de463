#pragma once
// Child processes run from an argument vector (no shell unless the caller
// runs one). Each standard stream is fed or captured (both outputs pumped
// together, without deadlock) or shared with this process.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace util {

/// Where the child's standard input comes from.
enum class Input {
  Feed,     // a pipe: `stdin_data`, then end of input (none: end of input at once)
  Inherit,  // this process's standard input (the terminal, in a shell)
};

/// Where one of the child's output streams goes.
enum class Output {
  Capture,   // collected into ProcessResult::out / err
  Inherit,   // this process's stream of the same number
  ToStderr,  // this process's standard error (keeps our standard output clean)
};

struct ProcessOptions {
  Input input = Input::Feed;
  std::string stdin_data;  // with Input::Feed
  Output out = Output::Capture;
  Output err = Output::Capture;
  std::optional<std::filesystem::path> cwd;               // working folder
  std::map<std::string, std::optional<std::string>> env;  // set (value) or remove (nullopt)
  bool clean_env = false;                                 // start from an empty environment (PATH kept)
  int timeout_ms = 0;                                     // 0: wait forever; else kill after this long

  /// All three streams shared with this process.
  static ProcessOptions inherit_all() {
    ProcessOptions o;
    o.input = Input::Inherit;
    o.out = o.err = Output::Inherit;
    return o;
  }
};

struct ProcessResult {
  int status = -1;  // the exit code; -1 when a signal ended the child
  int signal = 0;   // the signal that ended the child; 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;

  /// Exited with code 0.
  bool success() const { return signal == 0 && status == 0; }
  /// How the child ended, as the platform writes it: "exit status: 3", or
  /// "signal: 9 (SIGKILL)".
  std::string status_text() const;
};

/// Runs argv[0] (looked up on the child's PATH) and waits for it. The child
/// gets no descriptor of ours beyond its 0-2. Output this process buffered
/// is flushed first, so a child sharing a stream writes after it. Throws
/// util::Error holding the OS error text when it cannot be started (for a
/// missing program: "No such file or directory (os error 2)"), and
/// "waiting for <argv[0]>: <OS text>" when its status cannot be collected
/// (SIGCHLD ignored in this process: "No child processes (os error 10)").
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

/// True when `program` is found on PATH (or is an existing path).
bool on_path(const std::string& program);

}  // namespace util
