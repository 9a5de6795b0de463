#pragma once
// Reading local files, and the folder helpers shared by every layer.
//
// Two ways to read, by what the command does with the file:
// - `read_file` / `read_text` read whatever the user named, to its end: a
//   regular file, a pipe, /dev/stdin, a /proc file that reports size 0.
// - `inspect_file` / `inspect_text` serve commands that only look at files
//   (lint, ignore rules, manifests, state): only a regular file is read, it
//   is opened without blocking and read up to a bound, so a FIFO, a device
//   or an endless file never hangs the command or exhausts memory.
// Errors are util::Error holding the cause alone (the OS text, or the one
// UTF-8 message); callers add their own context, "reading {path}" unless a
// verb's message is fixed text users and scripts already match on
// ("Failed to read config at {}", "cannot read --body-file {}",
// "reading image {}", "reading secret value from stdin").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace util {

namespace fs = std::filesystem;

/// The cause given when bytes read as text are not UTF-8.
inline constexpr const char* k_not_utf8 = "stream did not contain valid UTF-8";

/// The most an inspection reads (64 MiB).
inline constexpr std::size_t k_inspect_limit = std::size_t{64} << 20;

/// Reads the whole file, whatever kind it is, to its end (a FIFO waits for
/// its writer, as reading it at the shell would). A directory fails with
/// the OS's EISDIR text.
std::string read_file(const fs::path& path);

/// Reads everything left on an open descriptor (standard input, say).
std::string read_fd(int fd);

/// `bytes` when they are UTF-8; otherwise throws k_not_utf8.
std::string require_utf8(std::string bytes);

/// read_file + require_utf8.
std::string read_text(const fs::path& path);

/// Reads a file only to look at it: a regular file (after links) of at
/// most `limit` bytes, opened without blocking. Anything else fails: a
/// directory with the EISDIR text, another kind with "not a regular file",
/// a longer file with "larger than N bytes".
std::string inspect_file(const fs::path& path, std::size_t limit = k_inspect_limit);

/// inspect_file + require_utf8.
std::string inspect_text(const fs::path& path, std::size_t limit = k_inspect_limit);

/// inspect_text, absent on any failure (missing, unreadable, not UTF-8).
std::optional<std::string> try_inspect_text(const fs::path& path);

/// Up to `n` first bytes of a regular file, read without blocking; empty
/// for anything else or on failure.
std::string inspect_head(const fs::path& path, std::size_t n);

/// A file about to be sent. A regular file whose size is known (not 0) is
/// only opened and measured, so the sender may stream it from disk; any
/// other readable file (a pipe, a device, a /proc file reporting size 0)
/// has no size to promise and is read whole now, so that nothing is sent
/// when its read fails.
struct SendableFile {
  std::uint64_t size = 0;            // regular file streamed from disk
  std::optional<std::string> bytes;  // read whole now
};
SendableFile open_sendable(const fs::path& path);

/// Creates `dir` and its missing parents with `mode` (before umask).
/// Throws util::Error with the OS error text.
void create_dirs(const fs::path& dir, mode_t mode = 0777);

/// The folders create_missing_dirs made: each is `text` up to one of
/// `ends`, outermost first. Kept as one text, so a folder thousands of
/// pieces deep costs its own length, not an ancestor's path per piece.
struct MadeDirs {
  std::string text;
  std::vector<std::size_t> ends;

  bool empty() const { return ends.empty(); }
  /// The folders as paths, outermost first.
  std::vector<fs::path> paths() const;
};

/// create_dirs, returning the folders it made so that a caller can take
/// them back (see remove_made_dirs). Each missing folder is made below its
/// parent's descriptor, so the work grows with the depth, not its square.
MadeDirs create_missing_dirs(const fs::path& dir, mode_t mode = 0777);

/// Removes folders made by create_missing_dirs, deepest first, as long as
/// they are empty; errors are ignored.
void remove_made_dirs(const MadeDirs& made);

/// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
/// closed, so that the next file opened cannot take its slot and receive
/// what is written to that stream. Called first at start-up.
void open_closed_standard_streams();

/// The process's file-creation mask. Reading it means setting it, which
/// would race file creation on other threads, so it is read on the first
/// call (made at start-up, before any other thread exists) and remembered.
mode_t process_umask();

/// True when something is at `path`, links followed (a dangling link is
/// nothing); errors read as nothing.
bool exists_following(const fs::path& path);

/// The user's home directory ($HOME, else the password database), if any.
std::optional<fs::path> home_dir();

}  // namespace util
