/*
 * Derives every location from the install prefix, which it reads from the environment on each
 * call. Owner and slug pieces are checked before any path is built from them. The JSON state files
 * are loaded with any error turned into a default, and saved by creating the prefix and then
 * replacing the file atomically. The install lock is a descriptor held in one file-scope variable:
 * acquire sets it once and release clears it.
 */
#include "core/state.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "core/paths.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace core::state {

namespace {

// The open lock file while this process holds the install lock; kept open
// until the process exits (or release_install_lock).
int INSTALL_LOCK = -1;

bool has_owner(const std::optional<std::string>& owner) {
  return owner && !owner->empty();
}

const char* const k_staging_marker = ".tmp-";

// "<name>.tmp-<digits>": the staging folder of <name>, which the staging
// sweep removes.
bool staging_form(const std::string& piece) {
  auto at = piece.rfind(k_staging_marker);
  // at == 0 refuses ".tmp-123", which has no name before the marker. rfind takes the last marker,
  // so "a.tmp-1.tmp-2" matches on "2", while "a.tmp-x" does not match.
  if (at == std::string::npos || at == 0) return false;
  std::string rest = piece.substr(at + std::strlen(k_staging_marker));
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A module directory never lands on what the prefix keeps for itself.
void check_reserved(const std::string& what, const std::string& value, bool top_level) {
  const std::string quoted = util::dump_compact(Json(value));
  // value.front() needs a non-empty value, and both callers ensure one: the slug is checked
  // non-empty first, and the owner only when has_owner holds.
  if (top_level && value.front() == '.')
    throw util::Error("reserved package " + what + " " + quoted +
                      ": names beginning with \".\" belong to the install prefix's own files (.installed.json, "
                      ".lock.json, .install.lock, .cache)");
  if (staging_form(value))
    throw util::Error("reserved package " + what + " " + quoted +
                      ": a name of the form <name>.tmp-<digits> is a staging folder of the install prefix");
}

void check_module_names(const std::optional<std::string>& owner, const std::string& slug) {
  if (slug.empty()) throw util::Error("unsafe package slug \"\": the slug is empty");
  check_path_piece("slug", slug);
  // An empty owner means none and is not checked. With an owner, the slug sits one level down and
  // may begin with ".".
  if (has_owner(owner)) check_path_piece("owner", *owner);
  if (has_owner(owner)) check_reserved("owner", *owner, true);
  check_reserved("slug", slug, !has_owner(owner));
}

// The pieces of a module directory below the prefix.
std::vector<std::string> module_pieces(const std::optional<std::string>& owner, const std::string& slug) {
  if (has_owner(owner)) return {*owner, slug};
  return {slug};
}

fs::path join_pieces(const std::vector<std::string>& pieces) {
  fs::path out = prefix();
  for (const auto& p : pieces) out /= p;
  return out;
}

void save_state_file(const char* name, const Json& value) {
  ensure_prefix();
  std::string text = util::dump_pretty(value);
  util::with_context(std::string("writing ") + name, [&] { util::write_file_atomic(prefix() / name, text); });
}

std::optional<Json> load_state_file(const char* name) {
  try {
    // A util::Error from reading becomes nullopt, as does unparsable text, so callers cannot tell
    // a missing file from a broken one.
    return util::try_parse_json(util::inspect_file(prefix() / name));
  } catch (const util::Error&) {
    return std::nullopt;
  }
}

void warn_line(const std::string& text) {
  std::cout.flush();
  std::cerr << text << '\n';
  std::cerr.flush();
}

}  // namespace

fs::path prefix() {
  for (const char* var : {"RADARAV_PREFIX", "VORN_REZO_PREFIX"})
    if (auto value = util::env_text(var)) return fs::path(*value);
  fs::path base = util::home_dir().value_or(fs::path("."));
  return base / "project" / "vorn_modules";
}

void ensure_prefix() {
  fs::path p = prefix();
  util::create_dirs(p);
  util::create_dirs(p / ".cache");
}

void check_path_piece(const std::string& what, const std::string& value) {
  if (!value.empty() && !core::paths::is_plain_name(value))
    throw util::Error("unsafe package " + what + " " + util::dump_compact(Json(value)) +
                      ": a name must not be \".\" or \"..\" nor contain \"/\" or NUL");
}

fs::path module_dir_for(const std::optional<std::string>& owner, const std::string& slug) {
  check_module_names(owner, slug);
  if (!has_owner(owner)) return prefix() / slug;
  return prefix() / *owner / slug;
}

void check_module_place(const Json& installed, const std::string& name, const std::optional<std::string>& owner,
                        const std::string& slug) {
  if (!installed.is_object()) return;
  const std::vector<std::string> ours = module_pieces(owner, slug);
  std::vector<std::string> held;
  for (auto it = installed.begin(); it != installed.end(); ++it) {
    if (it.key() == name) continue;
    const Json& rec = it.value();
    std::optional<std::string> their_owner;
    // A record's missing slug falls back to its key, and an empty owner counts as none, as in
    // module_dir_for.
    if (auto o = util::string_at(rec, "owner"); o && !o->empty()) their_owner = o;
    const std::vector<std::string> theirs = module_pieces(their_owner, util::string_at(rec, "slug").value_or(it.key()));
    const std::size_t common = std::min(ours.size(), theirs.size());
    // Only records sharing the leading pieces matter. ["acme"] against ["acme","tool"] shares
    // "acme" and goes on; ["acme","x"] against ["beta","x"] is skipped.
    if (!std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(common), theirs.begin())) continue;
    const fs::path dir = join_pieces(ours);
    if (ours.size() == theirs.size())
      throw util::Error("its folder " + dir.string() + " is the folder of the installed package " + it.key());
    if (ours.size() > theirs.size())
      throw util::Error("its folder " + dir.string() + " would lie inside the folder of the installed package " +
                        it.key());
    // Reaching here means ours is shorter, so our folder is the owner folder holding theirs. These
    // records are gathered so one error names them all.
    held.push_back(it.key());
  }
  if (!held.empty())
    throw util::Error("its folder " + join_pieces(ours).string() +
                      " would replace the owner folder of the installed packages " + util::join(held, ", "));
}

fs::path cached_tarball_path(const std::optional<std::string>& owner, const std::string& slug,
                             const std::string& version) {
  check_module_names(owner, slug);
  check_path_piece("version", version);
  std::string name;
  if (has_owner(owner)) {
    name = *owner + "__" + slug + "-" + version + ".tgz";
  } else {
    name = slug + "-" + version + ".tgz";
  }
  return prefix() / ".cache" / name;
}

Json load_installed() {
  return load_state_file(".installed.json").value_or(Json::object());
}

void save_installed(const Json& state) {
  save_state_file(".installed.json", state);
}

std::optional<Json> load_lock() {
  return load_state_file(".lock.json");
}

void save_lock(const Json& lock) {
  save_state_file(".lock.json", lock);
}

// Rebuilds the object, moving the last entry into the removed key's place. The loop stops before
// the last entry so it is not added twice. Removing the last key itself just drops it, and a
// one-entry object ends empty.
bool swap_remove(Json& object, const std::string& key) {
  if (!object.is_object() || !object.contains(key)) return false;
  Json out = Json::object();
  auto last = std::prev(object.end());
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it == last) break;
    if (it.key() == key)
      out[last.key()] = std::move(last.value());
    else
      out[it.key()] = std::move(it.value());
  }
  object = std::move(out);
  return true;
}

void acquire_install_lock() {
  // A second acquire does nothing, so one release frees the lock however many acquires came before
  // it.
  if (INSTALL_LOCK >= 0) return;
  ensure_prefix();
  fs::path path = prefix() / ".install.lock";
  // The file is only a lock target: it is created if absent, never written, and left in place
  // after release.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    warn_line("warning: could not open the install lock (" + path.string() + "): " + util::os_error_text(errno) +
              ". Continuing without it; concurrent installs may interleave.");
    return;
  }
  int rc;
  // Tried without blocking first so that a wait can be announced. Retrying on EINTR keeps a signal
  // from counting as a failure.
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Any error but EWOULDBLOCK means the lock cannot be taken at all, so the command goes on
    // unlocked instead of failing.
    if (errno != EWOULDBLOCK) {
      warn_line("warning: this filesystem cannot lock (" + util::os_error_text(errno) +
                "). Continuing without the install lock; concurrent installs may interleave.");
      ::close(fd);
      return;
    }
    warn_line("waiting for another vorn-wiki install to finish...");
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      warn_line("warning: could not take the install lock: " + util::os_error_text(errno) +
                ". Continuing without it; concurrent installs may interleave.");
      ::close(fd);
      return;
    }
  }
  // Checked again after the possibly long wait. If the variable was set meanwhile, the new
  // descriptor is closed and the existing hold is kept.
  if (INSTALL_LOCK >= 0) {
    ::close(fd);
    return;
  }
  INSTALL_LOCK = fd;
}

void release_install_lock() {
  if (INSTALL_LOCK < 0) return;
  ::close(INSTALL_LOCK);
  INSTALL_LOCK = -1;
}

std::string format_iso8601(std::int64_t seconds, std::uint32_t nanos) {
  // The nanoseconds are zeroed too, so any negative time prints as 1970-01-01T00:00:00.000Z.
  if (seconds < 0) seconds = 0, nanos = 0;
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  std::int64_t z = days + 719468;
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // Months count from March (mp 0 to 11), so mp 10 and 11 are January and February of the next
  // year. For day 0: doe 135080 and yoe 369 give year 1969, then doy 306 gives mp 10, so month 1,
  // day 1 and year 1970.
  if (month <= 2) ++year;
  char buf[64];
  // Nanoseconds are truncated to milliseconds (999999999 prints as .999). The buffer fits any year
  // that a 64-bit second count yields.
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03uZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rem / 3600),
                static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60), nanos / 1000000u);
  return buf;
}

std::string now_iso8601() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return format_iso8601(0, 0);
  return format_iso8601(ns / 1000000000, static_cast<std::uint32_t>(ns % 1000000000));
}

}  // namespace core::state
