/*
 * Checks and unpacks gzip-compressed tar packages through the lazily loaded libarchive table.
 * assert_safe_archive reads every header without extracting anything. If a member name or link
 * target escapes the package folder, or a member is neither a file, a folder nor a link, it throws
 * one message listing up to five such problems. extract_archive repeats that check for each entry
 * and creates everything relative to an open descriptor for the destination, walking each parent
 * path one piece at a time without following symbolic links. Folders are first made owner-only and
 * receive their archived modes, minus the umask, after all entries are written.
 */
#include "core/archive_safety.hpp"
#include "util/fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <memory>
#include <string>
#include <vector>

#include "core/archive_api.hpp"
#include "core/paths.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace core::archive_safety {

namespace fs = std::filesystem;

namespace {

using util::Fd;

const char* text_or_null(const char* s) {
  return s;
}

// Opens the folder `pieces` below `root` one piece at a time without ever
// following a symbolic link (creating missing pieces when asked).
Fd open_dirs(int root, const std::vector<std::string>& pieces, bool create, std::string& err) {
  // Duplicating root lets the walk close and replace cur freely while the caller's descriptor
  // stays open. With no pieces, the result is a copy of root.
  Fd cur(::dup(root));
  for (const auto& piece : pieces) {
    // An existing piece is accepted here; the openat below then refuses it if it is a symbolic
    // link or a file.
    if (create && ::mkdirat(cur.get(), piece.c_str(), 0777) != 0 && errno != EEXIST) {
      err = util::os_error_text(errno);
      return Fd();
    }
    Fd next(::openat(cur.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      err = (errno == ELOOP || errno == ENOTDIR) ? "path passes through a symbolic link or a file"
                                                 : util::os_error_text(errno);
      return Fd();
    }
    cur = std::move(next);
  }
  return cur;
}

// Walks the entries of a gzip-compressed tar with libarchive.
class Reader {
public:
  Reader(const ArchiveApi& api, const fs::path& path) : api_(api), a_(api.archive_read_new()) {
    api_.archive_read_support_filter_gzip(a_);
    api_.archive_read_support_format_tar(a_);
    // Reads in 64 KiB blocks. A failed open only leaves ok_ false, and the destructor frees the
    // handle either way.
    ok_ = api_.archive_read_open_filename(a_, path.c_str(), 1 << 16) == ARCHIVE_OK;
  }
  ~Reader() { api_.archive_read_free(a_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool opened() const { return ok_; }
  struct archive* handle() {
    return a_;
  }
  std::string error() const {
    const char* m = api_.archive_error_string(a_);
    return m ? m : "unreadable archive";
  }

private:
  const ArchiveApi& api_;
  struct archive* a_;
  bool ok_ = false;
};

struct Problem {
  // Marks problems with link targets, which the refusal message lists after problems with names.
  bool link;
  std::string text;
};

// The problems of one entry (name first, then its link target).
void check_entry(const ArchiveApi& api, struct archive_entry* e, std::vector<Problem>& out) {
  const char* raw = api.archive_entry_pathname(e);
  std::string name = util::to_utf8_lossy(raw ? raw : "");
  if (core::paths::escapes(name)) out.push_back({false, "member escapes package dir: " + name});
  unsigned type = api.archive_entry_filetype(e);
  const char* hard = text_or_null(api.archive_entry_hardlink(e));
  // A hard link returns after its target check, so its own file type is never tested.
  if (hard) {
    std::string target = util::to_utf8_lossy(hard);
    if (core::paths::escapes(target)) out.push_back({true, "hardlink target escapes package dir: " + target});
    return;
  }
  if (type == AE_IFLNK) {
    const char* sym = api.archive_entry_symlink(e);
    std::string target = util::to_utf8_lossy(sym ? sym : "");
    if (core::paths::escapes(target)) out.push_back({true, "symlink target escapes package dir: " + target});
    return;
  }
  if (type != AE_IFREG && type != AE_IFDIR) out.push_back({false, "member is not a file, directory or link: " + name});
}

}  // namespace

void assert_safe_archive(const fs::path& archive, const fs::path& shown) {
  const std::string cannot = "cannot inspect tarball " + (shown.empty() ? archive : shown).string();
  // A failure to load libarchive is rethrown under the "cannot inspect tarball" context; cref
  // hands back the shared table rather than a copy.
  const ArchiveApi& api = util::with_context(cannot, [] { return std::cref(archive_api()); }).get();
  Reader r(api, archive);
  if (!r.opened()) throw util::Error(cannot);
  // Names and link targets come from the entries themselves, never from a
  // printed listing, so no name can pass itself off as "a -> b".
  std::vector<Problem> problems;
  struct archive_entry* e = nullptr;
  for (;;) {
    int rc = api.archive_read_next_header(r.handle(), &e);
    if (rc == ARCHIVE_EOF) break;
    // Warnings are tolerated; anything worse ends with the general message, without libarchive's
    // own text.
    if (rc < ARCHIVE_WARN) throw util::Error(cannot);
    check_entry(api, e, problems);
    if (api.archive_read_data_skip(r.handle()) < ARCHIVE_WARN) throw util::Error(cannot);
  }
  if (problems.empty()) return;
  std::vector<std::string> lines;
  // Two passes put name problems before link problems, with five lines at most. For example, three
  // name problems and four link problems give three names, then two links.
  for (bool links : {false, true})
    for (const auto& p : problems)
      if (p.link == links && lines.size() < 5) lines.push_back(p.text);
  throw util::Error("refusing to install unsafe tarball (path traversal / escaping link):\n  " +
                    util::join(lines, "\n  "));
}

void extract_archive(const fs::path& archive, const fs::path& dest, const fs::path& shown) {
  const std::string context = "extracting " + (shown.empty() ? archive : shown).string();
  const ArchiveApi& api = util::with_context(context, [] { return std::cref(archive_api()); }).get();
  Reader r(api, archive);
  if (!r.opened()) throw util::Error(context, util::Error(r.error()));
  // The destination is opened without O_NOFOLLOW; only the paths below it are walked without
  // following links.
  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.ok()) throw util::os_error(context, errno);
  auto fail = [&](const std::string& member, const std::string& message) {
    throw util::Error(context, util::Error(member.empty() ? message : member + ": " + message));
  };
  std::vector<std::pair<std::vector<std::string>, mode_t>> dir_modes;
  const mode_t mask = util::process_umask();
  struct archive_entry* e = nullptr;
  for (;;) {
    int rc = api.archive_read_next_header(r.handle(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) fail("", r.error());
    std::vector<Problem> problems;
    check_entry(api, e, problems);
    // Each entry is checked again before anything is written for it, and only its first problem is
    // reported.
    if (!problems.empty()) fail("", "refusing unsafe member: " + problems.front().text);
    const char* raw_name = api.archive_entry_pathname(e);
    // The raw name, not the lossy UTF-8 copy, decides the path pieces, so names land on disk as
    // archived.
    std::string name = raw_name ? raw_name : "";
    auto pieces = core::paths::named_pieces(name);
    if (pieces.empty()) continue;  // "./" itself
    std::string leaf = pieces.back();
    pieces.pop_back();
    std::string err;
    Fd parent = open_dirs(root.get(), pieces, true, err);
    if (!parent.ok()) fail(name, err);
    unsigned type = api.archive_entry_filetype(e);
    mode_t perm = api.archive_entry_perm(e) & 0777;  // never setuid, setgid or sticky
    const char* hard = api.archive_entry_hardlink(e);
    if (type == AE_IFDIR && !hard) {
      // The folder is created owner-only so that its members can be written even when its archived
      // mode is read-only. Its real mode waits for the final loop.
      if (::mkdirat(parent.get(), leaf.c_str(), 0700) != 0 && errno != EEXIST) fail(name, util::os_error_text(errno));
      struct stat st {};
      // AT_SYMLINK_NOFOLLOW makes a symbolic link or file already at this name fail the directory
      // test.
      if (::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        fail(name, "exists and is not a directory");
      auto full = pieces;
      full.push_back(leaf);
      dir_modes.emplace_back(std::move(full), perm);
      continue;
    }
    // Replace a file or link of the same name, as tar does; never a folder.
    struct stat old {};
    if (::fstatat(parent.get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(old.st_mode)) fail(name, "a directory is in the way");
      if (::unlinkat(parent.get(), leaf.c_str(), 0) != 0) fail(name, util::os_error_text(errno));
    }
    if (hard) {
      // The target is looked up below the root without creating folders, so it must already have
      // been extracted by an earlier entry.
      auto target = core::paths::named_pieces(hard);
      if (target.empty()) fail(name, "hard link to nothing");
      std::string target_leaf = target.back();
      target.pop_back();
      Fd target_parent = open_dirs(root.get(), target, false, err);
      if (!target_parent.ok()) fail(name, err);
      if (::linkat(target_parent.get(), target_leaf.c_str(), parent.get(), leaf.c_str(), 0) != 0)
        fail(name, util::os_error_text(errno));
    } else if (type == AE_IFLNK) {
      const char* target = api.archive_entry_symlink(e);
      // The link text is written as stored; check_entry has already refused targets that escape.
      if (::symlinkat(target ? target : "", parent.get(), leaf.c_str()) != 0) fail(name, util::os_error_text(errno));
    } else {
      // O_EXCL together with O_NOFOLLOW fails if anything reappeared at the name after the unlink
      // above.
      Fd out(::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
      if (!out.ok()) fail(name, util::os_error_text(errno));
      const void* buf;
      size_t size;
      la_int64_t offset;
      for (;;) {
        // Each block carries its offset and pwrite writes there, so gaps between blocks stay
        // holes.
        int d = api.archive_read_data_block(r.handle(), &buf, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d < ARCHIVE_WARN) fail(name, r.error());
        const char* p = static_cast<const char*>(buf);
        while (size > 0) {
          ssize_t n = ::pwrite(out.get(), p, size, offset);
          // A write interrupted by a signal is retried. A short write advances p, size and offset,
          // and the loop continues.
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) fail(name, util::os_error_text(errno));
          p += n;
          size -= static_cast<size_t>(n);
          offset += n;
        }
      }
      // Truncating to the entry's size gives the file its full length even when it ends in a hole.
      if (::ftruncate(out.get(), api.archive_entry_size(e)) != 0) fail(name, util::os_error_text(errno));
      // Leaves the access time unchanged and sets the modification time from the archive; a
      // failure of futimens is ignored.
      struct timespec times[2] = {{0, UTIME_OMIT}, {api.archive_entry_mtime(e), 0}};
      ::futimens(out.get(), times);
    }
  }
  // Folder modes last, so a read-only folder does not block its own members.
  for (auto it = dir_modes.rbegin(); it != dir_modes.rend(); ++it) {
    // Walking in reverse archive order sets a nested folder's mode before its parent's. A folder
    // that can no longer be opened is skipped.
    std::string err;
    Fd d = open_dirs(root.get(), it->first, false, err);
    // The umask is removed here, because fchmod does not apply it.
    if (d.ok()) ::fchmod(d.get(), it->second & ~mask);
  }
}

}  // namespace core::archive_safety
