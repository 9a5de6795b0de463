#include "util/atomic_file.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/error.hpp"
#include "util/fs.hpp"

namespace util {

namespace fs = std::filesystem;

namespace {

// The longest piece of the target's name a temporary name carries, so that
// every valid name (up to 255 bytes) leaves room for the rest.
constexpr std::size_t k_name_head = 32;
constexpr std::string_view k_temp_tag = ".tmp-";
constexpr std::size_t k_unique = 6;  // mkstemp's "XXXXXX"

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

// ".{head of name}.tmp-": one dot in front, even for a dot-named target,
// and at most k_name_head bytes of the name, cut between characters.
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

bool is_unique_part(std::string_view s) {
  if (s.size() < k_unique) return false;
  for (std::size_t i = 0; i < k_unique; ++i) {
    char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& path) : AtomicFile(path, Options{}) {}

AtomicFile::AtomicFile(const fs::path& path, Options options)
    : target_(options.follow_link ? follow_links(path) : path), sync_(options.sync) {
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
    std::string tmpl =
        (folder_of(target_) / (temp_prefix(target_.filename().string()) + "XXXXXX" + options.temp_suffix)).string();
    fd_ = ::mkostemps(tmpl.data(), static_cast<int>(options.temp_suffix.size()), O_CLOEXEC);
    if (fd_ < 0) fail_os(errno);
    temp_ = tmpl;
  }
  // The mode is set before any byte is written: a private file is never
  // readable by others, not even while it is being written.
  if (::fchmod(fd_, mode) != 0) {
    int err = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    fail_os(err);
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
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
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail_os(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_os(errno);
  temp_.clear();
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
  const std::string prefix = temp_prefix(target.filename().string());
  const fs::path dir = folder_of(target);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) != prefix || !is_unique_part(name.substr(prefix.size()))) continue;
    fs::path leftover = dir / std::string(name);
    struct stat st {};
    if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(leftover.c_str());
  }
  ::closedir(d);
}

}  // namespace util
