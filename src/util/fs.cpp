#include "util/fs.hpp"
#include "util/fd.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/error.hpp"
#include "util/text.hpp"

namespace util {

namespace {

// One descriptor, closed on every way out.
enum class Wait { Yes, No };

// Appends what `fd` holds to `out`, at most `limit` bytes beyond what `out`
// held; returns false when more was there. A descriptor left non-blocking
// (an inherited standard input, say) is waited on when `wait` says so;
// otherwise "nothing more without waiting" ends the read like its end.
bool append_all(int fd, std::string& out, std::size_t limit, Wait wait) {
  const std::size_t start = out.size();
  char buf[65536];
  for (;;) {
    std::size_t room = limit - (out.size() - start);
    // One byte past the bound tells a file that is longer.
    std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && wait == Wait::No) return true;
      if (errno == EAGAIN) {
        struct pollfd p {
          fd, POLLIN, 0
        };
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) fail_os(errno);
        continue;
      }
      fail_os(errno);
    }
    if (n == 0) return true;
    if (static_cast<std::size_t>(n) > room) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// The kind check of an inspection, made before opening so that no device is
// ever opened, and again on the descriptor (the entry may have changed).
void require_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) fail_os(EISDIR);
  if (!S_ISREG(st.st_mode)) throw Error("not a regular file");
}

int open_for_inspection(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail_os(errno);
  require_regular(st);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail_os(errno);
  return fd;
}

}  // namespace

std::string read_fd(int fd) {
  std::string out;
  if (!append_all(fd, out, out.max_size() - 1, Wait::Yes)) fail_os(EFBIG);
  return out;
}

std::string read_file(const fs::path& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (f.get() < 0) fail_os(errno);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) fail_os(errno);
  if (S_ISDIR(st.st_mode)) fail_os(EISDIR);
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  if (!append_all(f.get(), out, out.max_size() - 1, Wait::Yes)) fail_os(EFBIG);
  return out;
}

std::string require_utf8(std::string bytes) {
  if (!is_utf8(bytes)) throw Error(k_not_utf8);
  return bytes;
}

std::string read_text(const fs::path& path) {
  return require_utf8(read_file(path));
}

std::string inspect_file(const fs::path& path, std::size_t limit) {
  Fd f(open_for_inspection(path));
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) fail_os(errno);
  require_regular(st);
  if (static_cast<std::uint64_t>(st.st_size) > limit) throw Error("larger than " + std::to_string(limit) + " bytes");
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  // A /proc file reports size 0 and an endless one never ends: the bound
  // holds whatever the size said.
  if (!append_all(f.get(), out, limit, Wait::No)) throw Error("larger than " + std::to_string(limit) + " bytes");
  return out;
}

std::string inspect_text(const fs::path& path, std::size_t limit) {
  return require_utf8(inspect_file(path, limit));
}

std::optional<std::string> try_inspect_text(const fs::path& path) {
  try {
    return inspect_text(path);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string inspect_head(const fs::path& path, std::size_t n) {
  std::string out;
  try {
    Fd f(open_for_inspection(path));
    struct stat st {};
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(f.get(), out.data() + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
  } catch (const Error&) {
    out.clear();
  }
  return out;
}

SendableFile open_sendable(const fs::path& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (f.get() < 0) fail_os(errno);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) fail_os(errno);
  if (S_ISDIR(st.st_mode)) fail_os(EISDIR);
  SendableFile out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    out.size = static_cast<std::uint64_t>(st.st_size);
    return out;
  }
  std::string bytes;
  if (!append_all(f.get(), bytes, bytes.max_size() - 1, Wait::Yes)) fail_os(EFBIG);
  out.size = bytes.size();
  out.bytes = std::move(bytes);
  return out;
}

void create_dirs(const fs::path& dir, mode_t mode) {
  create_missing_dirs(dir, mode);
}

std::vector<fs::path> MadeDirs::paths() const {
  std::vector<fs::path> out;
  for (std::size_t end : ends) out.emplace_back(text.substr(0, end));
  return out;
}

MadeDirs create_missing_dirs(const fs::path& dir, mode_t mode) {
  MadeDirs made;
  std::string& text = made.text;
  text = dir.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();  // "a/b/" is the folder a/b
  if (text.empty()) return made;
  // The ends of the missing folders' texts, deepest first, up to the first
  // folder that exists.
  std::vector<std::size_t> missing;
  for (std::size_t end = text.size();;) {
    const char separator = text[end];  // the '/' after this folder, or the final NUL
    text[end] = '\0';
    struct stat st {};
    const int found = ::stat(text.c_str(), &st);
    text[end] = separator;
    if (found == 0) {
      if (S_ISDIR(st.st_mode)) break;
      fail_os(EEXIST);
    }
    missing.push_back(end);
    const std::size_t slash = text.find_last_of('/', end - 1);
    if (slash == std::string::npos) break;  // the first piece of a relative path
    const std::size_t parent = text.find_last_not_of('/', slash);
    if (parent == std::string::npos) break;  // a folder of "/"
    end = parent + 1;
  }
  if (missing.empty()) return made;

  // Each folder is made and entered below its parent's descriptor.
  auto piece_start = [&](std::size_t end) {
    const std::size_t slash = text.find_last_of('/', end - 1);
    return slash == std::string::npos ? 0 : slash + 1;
  };
  Fd parent;
  if (const std::size_t first = piece_start(missing.back()); first > 0) {
    const std::string outer = text.substr(0, first);
    parent = Fd(::open(outer.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.ok()) fail_os(errno);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string name = text.substr(piece_start(*it), *it - piece_start(*it));
    const int at = parent.ok() ? parent.get() : AT_FDCWD;
    int err = 0;
    if (::mkdirat(at, name.c_str(), mode) == 0)
      made.ends.push_back(*it);
    else if (errno != EEXIST)
      err = errno;
    if (err == 0 && std::next(it) != missing.rend()) {
      Fd next(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (next.ok())
        parent = std::move(next);
      else
        err = errno;
    }
    if (err != 0) {
      remove_made_dirs(made);
      fail_os(err);
    }
  }
  return made;
}

void remove_made_dirs(const MadeDirs& made) {
  std::string text = made.text;
  for (auto it = made.ends.rbegin(); it != made.ends.rend(); ++it) {
    text.resize(*it);
    ::rmdir(text.c_str());
  }
}

void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free slot is taken, which is `fd` itself.
    int opened = ::open("/dev/null", O_RDWR);
    // Without /dev/null a closed stream cannot be kept from the files we open.
    if (opened < 0) std::_Exit(1);
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

mode_t process_umask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

std::optional<fs::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

bool exists_following(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace util
