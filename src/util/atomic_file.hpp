#pragma once
// The one writer for every file the program replaces, shaped like ccache's
// AtomicFile: the bytes go, written whole or streamed, into a temporary
// sibling; commit() fsyncs it, renames it over the target and fsyncs the
// folder. Until then the target is untouched, and the destructor only
// removes the temporary file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace util {

class AtomicFile {
public:
  struct Options {
    /// Mode of a new file (exact); nullopt: 0666 less the umask.
    std::optional<mode_t> new_mode;
    /// Gives `new_mode` to a replaced file too; otherwise a replaced file
    /// keeps its permission bits (0777; never set-ID or sticky bits).
    bool force_mode = false;
    /// A fixed temporary path instead of a unique sibling (created or
    /// truncated, never through a link).
    std::optional<std::filesystem::path> temp_path;
    /// Kept at the end of the unique temporary name.
    std::string temp_suffix;
    /// A symbolic link at the path is written through (its target is
    /// replaced and the link stays); otherwise the link itself is replaced,
    /// as for a path a server named, which must not lead elsewhere.
    bool follow_link = true;
    /// fsync the file before the rename and the folder after it. Files
    /// fetched from the registry skip it: the rename alone makes them
    /// appear whole, and a crash loses only what can be fetched again,
    /// while a sync per file makes a clone of many files several times
    /// slower.
    bool sync = true;
    /// After the rename, removes what killed writers of the same target
    /// left beside it (as remove_atomic_leftovers), for files written into
    /// the user's folders, where nothing else would. The folder is listed
    /// once per process, on its first such sweep, however many files are
    /// written into it.
    bool remove_leftovers = false;
  };

  /// Opens the temporary file beside `path` (beside the file a link at
  /// `path` leads to, unless told otherwise), locked until this writer ends
  /// so that no sweep takes it. Throws util::Error with the OS error text.
  explicit AtomicFile(const std::filesystem::path& path);
  AtomicFile(const std::filesystem::path& path, Options options);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends `bytes`. Throws util::Error with the OS error text.
  void write(std::string_view bytes);
  /// The temporary file's descriptor, for writers that take one.
  int fd() const { return fd_; }
  /// The file commit() replaces.
  const std::filesystem::path& target() const { return target_; }
  /// Makes the written bytes the target's content: fsync, rename, fsync of
  /// the folder (the syncs as Options::sync says), then the sweep that
  /// Options::remove_leftovers asks for. Throws util::Error with the OS
  /// error text; the target is then as it was.
  void commit();

private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  // Holds the temporary's lock from the close in commit() to the rename.
  int held_fd_ = -1;
  bool sync_ = true;
  bool remove_leftovers_ = false;
};

/// Writes `bytes` to `path` through an AtomicFile and commits it. An
/// existing file keeps its permission bits; a new one gets `new_mode` (exact), else
/// 0666 less the umask.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       std::optional<mode_t> new_mode = std::nullopt);

/// Removes the temporary files that interrupted AtomicFiles for `path`
/// left beside it: regular files named exactly as they name them
/// (`.<first 32 bytes of the name>.vorn-rezo-tmp-XXXXXX`) that no live writer holds,
/// so a running writer of a sibling whose name begins alike keeps its own.
/// Never fails.
void remove_atomic_leftovers(const std::filesystem::path& path);

/// Forgets the folders that Options::remove_leftovers listed, so that the
/// next sweep lists them again. A command's process simply exits; this
/// serves a process that runs several commands in turn (the in-process
/// test runner).
void forget_listed_folders();

}  // namespace util
