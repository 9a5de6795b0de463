#pragma once
// File helpers shared by every layer that writes state.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace util {

namespace fs = std::filesystem;

/// Reads a whole file as bytes. Throws util::Error with the OS error text
/// (no context added; callers add their own).
std::string read_file(const fs::path& path);

/// Writes `bytes` to `path` atomically: a temporary sibling is written,
/// fsynced and renamed over the target, then the folder is fsynced. An
/// existing file keeps its mode; a new one gets `new_mode` (before umask
/// when nullopt: 0666). On failure the temporary file is removed and the
/// target is left as it was. Throws util::Error with the OS error text.
void write_file_atomic(const fs::path& path, const std::string& bytes,
                       std::optional<mode_t> new_mode = std::nullopt);

/// Creates `dir` and its missing parents with `mode` (before umask).
/// Throws util::Error with the OS error text.
void create_dirs(const fs::path& dir, mode_t mode = 0777);

/// The process's file-creation mask. Reading it means setting it, which
/// would race file creation on other threads, so it is read on the first
/// call (made at start-up, before any other thread exists) and remembered.
mode_t process_umask();

/// The user's home directory ($HOME, else the password database), if any.
std::optional<fs::path> home_dir();

}  // namespace util
