#include "util/atomic_file.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "util/error.hpp"
#include "util/fs.hpp"

namespace util {

namespace fs = std::filesystem;

namespace {

// The longest piece of the target's name a temporary name carries, so that
// every valid name (up to 255 bytes) leaves room for the rest.
constexpr std::size_t k_name_head = 32;
// The program's own word: sweeps take only names bearing it, never a
// person's ".report.pdf.tmp-backup" beside the target.
constexpr std::string_view k_temp_tag = ".vorn-rezo-tmp-";
constexpr std::size_t k_unique = 6;  // mkstemp's "XXXXXX"
static_assert(1 + k_name_head + k_temp_tag.size() + k_unique <= 255, "a temporary name must fit a file name");

// `path` with symbolic links at its end followed (as open() would).
fs::path follow_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0) fail_os(errno);
    to.resize(static_cast<std::size_t>(n));
    fs::path next(to);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  fail_os(ELOOP);
}

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// ".{head of name}.vorn-rezo-tmp-": one dot in front, even for a
// dot-named target, and at most k_name_head bytes of the name, cut between
// characters.
std::string temp_prefix(const std::string& name) {
  std::size_t start = name.find_first_not_of('.');
  std::string head = start == std::string::npos ? std::string() : name.substr(start);
  if (head.size() > k_name_head) {
    std::size_t cut = k_name_head;
    while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
    head.resize(cut);
  }
  return "." + head + std::string(k_temp_tag);
}

// Exactly mkstemp's six letters or digits after the prefix, nothing more.
bool is_unique_part(std::string_view s) {
  if (s.size() != k_unique) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer holds its temporary file locked until it ends, so a sweep can
// tell a live writer's file (of this target or of a sibling whose name
// shares the first 32 bytes) from a killed one's: the lock dies with the
// process. False when a sweep removed the name in the instant before the
// lock was taken; the caller makes another. Where the file system cannot
// lock, the writer goes on unmarked and sweeps leave such files alone.
bool claim_temp(int fd, const fs::path& temp) {
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return true;
  struct stat mine {
  }, named{};
  return ::fstat(fd, &mine) == 0 && ::lstat(temp.c_str(), &named) == 0 && same_file(mine, named);
}

// Removes `name` from the folder `dir` when it is a regular file that no
// live writer holds. The name is checked to still be the file locked, so
// what replaced it meanwhile stays.
void remove_if_abandoned(int dir, const char* name) {
  struct stat seen {};
  if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return;
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {
  }, named{};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named))
    ::unlinkat(dir, name, 0);
  ::close(fd);
}

// Every name in `dir` shaped like some writer's temporary file; nullopt
// when the folder cannot be listed to its end.
std::optional<std::vector<std::string>> temp_names_in(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  constexpr std::size_t tail = k_temp_tag.size() + k_unique;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view name(e->d_name);
    if (name.size() > tail && name.front() == '.' && name.substr(name.size() - tail, k_temp_tag.size()) == k_temp_tag &&
        is_unique_part(name.substr(name.size() - k_unique)))
      names.emplace_back(name);
  }
  const bool whole = errno == 0;
  ::closedir(d);
  if (!whole) return std::nullopt;
  return names;
}

// Removes the abandoned temporary files of the target `name` among `names`
// (entries of `dir`), and drops from `names` those that are gone.
void remove_abandoned(const fs::path& dir, std::vector<std::string>& names, const std::string& name) {
  const std::string prefix = temp_prefix(name);
  int dfd = -1;
  std::erase_if(names, [&](const std::string& entry) {
    if (entry.compare(0, prefix.size(), prefix) != 0 || !is_unique_part(std::string_view(entry).substr(prefix.size())))
      return false;
    if (dfd < 0) dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    remove_if_abandoned(dfd, entry.c_str());
    struct stat st {};
    return ::fstatat(dfd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
  });
  if (dfd >= 0) ::close(dfd);
}

// The folders that sweeps after commits listed, with the temporary names
// found there and not yet removed. One listing per folder serves every file
// a command writes into it (a listing per file would make a clone into a
// large folder quadratic); what appears there later is this process's own
// or another live writer's.
struct Listed {
  std::mutex mu;
  std::map<std::string, std::vector<std::string>> names;
};

Listed& listed() {
  static Listed l;
  return l;
}

void sweep_after_commit(const fs::path& dir, const std::string& name) {
  Listed& l = listed();
  std::lock_guard<std::mutex> hold(l.mu);
  auto at = l.names.find(dir.string());
  if (at == l.names.end()) {
    auto names = temp_names_in(dir);
    if (!names) return;
    at = l.names.emplace(dir.string(), std::move(*names)).first;
  }
  remove_abandoned(dir, at->second, name);
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& path) : AtomicFile(path, Options{}) {}

AtomicFile::AtomicFile(const fs::path& path, Options options)
    : target_(options.follow_link ? follow_links(path) : path), sync_(options.sync),
      remove_leftovers_(options.remove_leftovers) {
  struct stat st {};
  mode_t mode;
  // Only the permission bits carry over: a set-user-ID, set-group-ID or
  // sticky bit on the old file must not be handed to new bytes (a write in
  // place by an unprivileged process clears them too).
  if (!options.force_mode && ::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 0777;
  else if (options.new_mode)
    mode = *options.new_mode;
  else
    mode = 0666 & ~process_umask();

  if (options.temp_path) {
    fd_ = ::open(options.temp_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) fail_os(errno);
    temp_ = *options.temp_path;
  } else {
    const std::string tmpl =
        (folder_of(target_) / (temp_prefix(target_.filename().string()) + "XXXXXX" + options.temp_suffix)).string();
    for (int attempt = 0; fd_ < 0; ++attempt) {
      if (attempt == 100) fail_os(ENOENT);
      std::string name = tmpl;
      fd_ = ::mkostemps(name.data(), static_cast<int>(options.temp_suffix.size()), O_CLOEXEC);
      if (fd_ < 0) fail_os(errno);
      if (claim_temp(fd_, name)) {
        temp_ = name;
      } else {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  // The mode is set before any byte is written: a private file is never
  // readable by others, not even while it is being written.
  if (::fchmod(fd_, mode) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    ::close(fd_);
    fail_os(err);
  }
}

AtomicFile::~AtomicFile() {
  // Removed while still locked: once unlocked, a sweep may take the name
  // and another writer make a file under it.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
  if (held_fd_ >= 0) ::close(held_fd_);
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) fail_os(EBADF);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_os(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void AtomicFile::commit() {
  if (fd_ < 0) fail_os(EBADF);
  if (sync_ && ::fsync(fd_) != 0) fail_os(errno);
  // close() reports a write the file system deferred, so it comes before
  // the rename; a second descriptor of the same open file keeps the lock
  // meanwhile, or another process's sweep could take the finished file.
  held_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (held_fd_ < 0) fail_os(errno);
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail_os(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_os(errno);
  temp_.clear();
  ::close(held_fd_);
  held_fd_ = -1;
  if (remove_leftovers_) sweep_after_commit(folder_of(target_), target_.filename().string());
  if (!sync_) return;
  int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void write_file_atomic(const fs::path& path, std::string_view bytes, std::optional<mode_t> new_mode) {
  AtomicFile::Options options;
  options.new_mode = new_mode;
  AtomicFile file(path, options);
  file.write(bytes);
  file.commit();
}

void remove_atomic_leftovers(const fs::path& path) {
  fs::path target;
  try {
    target = follow_links(path);
  } catch (const Error&) {
    return;
  }
  const fs::path dir = folder_of(target);
  if (auto names = temp_names_in(dir)) remove_abandoned(dir, *names, target.filename().string());
}

void forget_listed_folders() {
  Listed& l = listed();
  std::lock_guard<std::mutex> hold(l.mu);
  l.names.clear();
}

}  // namespace util
