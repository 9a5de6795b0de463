/*
 * Picks a package's files and packs them into a gzip-compressed GNU tar. collect_files walks the
 * directory depth-first in sorted name order, drops fixed skip names and .vornignore matches,
 * narrows the result by the manifest's `files` globs, and then re-adds package.json, README.md and
 * LICENSE when they resolve to regular files. build_tarball sorts the collected paths into tiers
 * and holds media back unless asked to ship it. It refuses to replace any package file it can
 * identify by device and inode, then streams the shipped files through write_archive into an
 * AtomicFile that is committed only after the archive has closed.
 */
#include "core/tarball.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "core/archive_api.hpp"
#include "core/ignore.hpp"
#include "core/paths.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace core::tarball {

namespace fs = std::filesystem;

namespace {

// Tested against the bare entry name, not the relative path, so these files are dropped at any
// depth. "._" catches any name that begins with it, and the ".tgz" test is case-sensitive, while
// desktop.ini and thumbs.db are compared lower-cased.
bool skipped_file(const std::string& name) {
  auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return name == ".vornignore" || ends_with(".tgz") || name.rfind("._", 0) == 0 ||
         util::to_lower(name) == "desktop.ini" || name == ".DS_Store" || util::to_lower(name) == "thumbs.db";
}

// Exact, case-sensitive folder names; a folder with one of these names is never entered, at any
// depth.
bool skipped_dir(const std::string& name) {
  return name == ".git" || name == ".radarav" || name == "__MACOSX" || name == "node_modules" ||
         name == ".radarav-build";
}

// Symlinks, devices, sockets and FIFOs are all `other`; walk neither collects nor enters them.
enum class Kind { file, dir, other };

// A file's identity by device and inode, so the output can be recognised as a package file even
// when it is reached by another path or through a hard link.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

// Trusts the entry type from readdir when the filesystem reports one; only DT_UNKNOWN costs an
// lstat. lstat does not follow links, so a symlink is `other` either way. A failed lstat clears
// `readable`, and walk then skips the entry silently.
Kind kind_of(const fs::path& full, unsigned char d_type, bool& readable) {
  readable = true;
  if (d_type == DT_REG) return Kind::file;
  if (d_type == DT_DIR) return Kind::dir;
  if (d_type != DT_UNKNOWN) return Kind::other;
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) {
    readable = false;
    return Kind::other;
  }
  return S_ISREG(st.st_mode) ? Kind::file : S_ISDIR(st.st_mode) ? Kind::dir : Kind::other;
}

// Appends the collected regular files to `out` in sorted depth-first order. A folder that cannot
// be opened adds nothing instead of raising an error, which is what lets collect_files never fail.
void walk(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out,
          const std::vector<ignore::Rule>& rules) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // The entries are buffered so the handle is closed before recursing, and so they can be sorted,
  // because readdir order depends on the filesystem.
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.emplace_back(e->d_name, e->d_type);
  }
  ::closedir(d);
  // Compares the raw name bytes, so "B" sorts before "a" and the same tree always gives the same
  // member order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [raw_name, d_type] : entries) {
    fs::path full = dir / raw_name;
    // The skip checks, ignore rules and `rel` use the lossy UTF-8 name, while `full` keeps the raw
    // bytes so that a name which is not valid UTF-8 can still be opened.
    std::string name = util::to_utf8_lossy(raw_name);
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    bool readable = true;
    Kind kind = kind_of(full, d_type, readable);
    // An entry that vanished or could not be lstat-ed is left out.
    if (!readable) continue;
    if (kind == Kind::file) {
      if (!skipped_file(name) && !ignore::is_ignored(rules, rel, false)) out.push_back(rel);
    } else if (kind == Kind::dir) {
      // An ignored folder is never entered: nothing inside can be re-included.
      if (!skipped_dir(name) && !ignore::is_ignored(rules, rel, true)) walk(full, rel, out, rules);
    }
  }
}

// Uses stat, which follows links, unlike kind_of, so a top-level link to a regular file counts
// here.
bool is_regular_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lower_ascii(std::string s) {
  return util::to_lower(s);
}

// Owner and group names as tar records them, looked up once per id.
class NameCache {
public:
  // A uid with no passwd entry is cached as an empty name, so it too is looked up only once. The
  // returned reference stays valid across later inserts, because unordered_map does not move its
  // nodes on rehash.
  const std::string& user(uid_t uid) {
    auto it = users_.find(uid);
    if (it != users_.end()) return it->second;
    struct passwd* pw = ::getpwuid(uid);
    return users_[uid] = pw && pw->pw_name ? pw->pw_name : "";
  }
  const std::string& group(gid_t gid) {
    auto it = groups_.find(gid);
    if (it != groups_.end()) return it->second;
    struct group* gr = ::getgrgid(gid);
    return groups_[gid] = gr && gr->gr_name ? gr->gr_name : "";
  }

private:
  std::unordered_map<uid_t, std::string> users_;
  std::unordered_map<gid_t, std::string> groups_;
};

// Writes the shipped files to `out` as a gzip-compressed GNU tar that will
// become `final_target`.
void write_archive(const fs::path& dir, const std::vector<std::string>& shipped, int out,
                   const std::optional<FileId>& keep, const fs::path& final_target) {
  // One entry object is cleared and reused for every member. `fail` frees both handles and throws,
  // so every error path that has a descriptor open must close it before calling `fail`.
  const ArchiveApi& api = archive_api();
  struct archive* a = api.archive_write_new();
  struct archive_entry* entry = api.archive_entry_new();
  auto fail = [&](const std::string& context, const std::string& message) {
    api.archive_entry_free(entry);
    api.archive_write_free(a);
    throw util::Error(context, util::Error(message));
  };
  auto archive_error = [&]() -> std::string {
    const char* m = api.archive_error_string(a);
    return m ? m : "archive error";
  };
  // A failed write (a full disk) names the operating system's reason.
  auto write_error = [&]() -> std::string {
    std::string message = archive_error();
    // The OS text is appended only when the library message does not already contain strerror for
    // that errno, so the reason is not doubled.
    if (int err = api.archive_errno(a); err > 0 && message.find(std::strerror(err)) == std::string::npos)
      message += ": " + util::os_error_text(err);
    return message;
  };
  const std::string writing = "writing tarball " + final_target.string();
  // The format and the gzip filter must be set before the archive is opened. open_fd writes to the
  // staging file's descriptor, not to the target path.
  if (api.archive_write_set_format_gnutar(a) != ARCHIVE_OK || api.archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
      api.archive_write_open_fd(a, out) != ARCHIVE_OK)
    fail(writing, archive_error());
  NameCache names;
  // A 64 KiB read buffer shared by all members.
  std::vector<char> buf(1 << 16);
  for (const std::string& rel : shipped) {
    fs::path full = dir / rel;
    const std::string context = "packing " + rel;
    struct stat st {};
    // lstat, so a shipped symlink is stored as a link rather than followed; below, only regular
    // files and links are accepted.
    if (::lstat(full.c_str(), &st) != 0) fail(context, util::os_error_text(errno));
    // Runs before any part of the member is written. `fail` throws, so the staging file is never
    // committed and the existing output stays as it was.
    if (keep && FileId{st.st_dev, st.st_ino} == *keep)
      fail("refusing to write the tarball to " + final_target.string(), "it is the package file " + rel);
    api.archive_entry_clear(entry);
    // Set in process, the name is exactly the path: no escape sequences
    // are read into it and no folder is expanded.
    api.archive_entry_set_pathname(entry, ("./" + rel).c_str());
    // 07777 removes only the file-type bits, so setuid, setgid and sticky bits are kept along with
    // rwx.
    api.archive_entry_set_perm(entry, st.st_mode & 07777);
    api.archive_entry_set_mtime(entry, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    api.archive_entry_set_uid(entry, st.st_uid);
    api.archive_entry_set_gid(entry, st.st_gid);
    api.archive_entry_set_uname(entry, names.user(st.st_uid).c_str());
    api.archive_entry_set_gname(entry, names.group(st.st_gid).c_str());
    int fd = -1;
    if (S_ISREG(st.st_mode)) {
      // O_NOFOLLOW: if the path was replaced by a symlink after the lstat, the open fails instead
      // of reading the link's target.
      fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) fail(context, util::os_error_text(errno));
      api.archive_entry_set_filetype(entry, AE_IFREG);
      api.archive_entry_set_size(entry, st.st_size);
    } else if (S_ISLNK(st.st_mode)) {
      // A link's st_size is the length of its target, and 4096 is used when it is reported as
      // zero. readlink writes no NUL, so the string is cut to the n bytes it returns.
      std::string target_text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
      ssize_t n = ::readlink(full.c_str(), target_text.data(), target_text.size());
      if (n < 0) fail(context, util::os_error_text(errno));
      target_text.resize(static_cast<std::size_t>(n));
      api.archive_entry_set_filetype(entry, AE_IFLNK);
      api.archive_entry_set_symlink(entry, target_text.c_str());
      // Tar stores no data for a link, so its size is 0 and the read loop below is skipped (fd
      // stays -1).
      api.archive_entry_set_size(entry, 0);
    } else {
      fail(context, "not a regular file");
    }
    // The header records st_size before any data is written. On failure the open descriptor is
    // closed first, because `fail` throws.
    if (api.archive_write_header(a, entry) != ARCHIVE_OK) {
      if (fd >= 0) ::close(fd);
      fail(context, archive_error());
    }
    if (fd >= 0) {
      off_t total = 0;
      for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          int err = errno;
          ::close(fd);
          fail(context, util::os_error_text(err));
        }
        if (n == 0) break;
        total += n;
        // Stops as soon as more bytes arrive than lstat reported, before they are written, because
        // the header already promised st_size. Example: a 100-byte file that grew to 150 returns
        // 150 in one read; 150 > 100 breaks the loop, and the check after it reports the change.
        if (total > st.st_size) break;
        if (api.archive_write_data(a, buf.data(), static_cast<std::size_t>(n)) < 0) {
          std::string message = write_error();
          ::close(fd);
          fail(writing, message);
        }
      }
      ::close(fd);
      // Also catches a file that shrank: one truncated to 60 bytes ends at EOF with total 60 ≠
      // 100.
      if (total != st.st_size) fail(context, "file changed as we read it");
    }
  }
  // Freed and nulled here because `fail` is not used after this point; the close below finishes
  // the gzip stream.
  api.archive_entry_free(entry);
  entry = nullptr;
  int rc = api.archive_write_close(a);
  // The message is taken before archive_write_free, which releases the archive that owns the error
  // string.
  std::string message = rc == ARCHIVE_OK ? "" : write_error();
  api.archive_write_free(a);
  if (rc != ARCHIVE_OK) throw util::Error(writing, util::Error(message));
}

}  // namespace

std::shared_ptr<const re2::RE2> glob_to_re(const std::string& glob) {
  std::string re = "^";
  for (std::size_t i = 0; i < glob.size(); ++i) {
    char c = glob[i];
    if (c == '*' && i + 1 < glob.size() && glob[i + 1] == '*') {
      re += ".*";
      ++i;
    } else if (c == '*') {
      re += "[^/]*";
    } else if (c == '?') {
      re += "[^/]";
    } else if (std::string_view(".+^${}()|[]\\").find(c) != std::string_view::npos) {
      re += '\\';
      re += c;
    } else {
      re += c;
    }
  }
  re += "$";
  RE2::Options opts;
  opts.set_log_errors(false);
  auto compiled = std::make_shared<const RE2>(re, opts);
  // The fallback matches only the empty string, which no walked path is, so a glob that does not
  // compile selects nothing instead of throwing.
  if (!compiled->ok()) return std::make_shared<const RE2>("^$");
  return compiled;
}

// Ignore rules are applied during the walk, so the `files` whitelist can only narrow what the walk
// found; it cannot bring back an ignored file.
std::vector<std::string> collect_files(const fs::path& dir, const manifest::Manifest& manifest) {
  auto rules = ignore::load_rules(dir);
  std::vector<std::string> walked;
  walk(dir, "", walked, rules);
  const Json* files = nullptr;
  if (manifest.json.is_object()) {
    auto it = manifest.json.find("files");
    if (it != manifest.json.end()) files = &*it;
  }
  // Without a `files` array, every walked file is kept; an entry of the array that is not a string
  // is ignored.
  if (!files || !files->is_array()) return walked;
  std::vector<std::shared_ptr<const re2::RE2>> whitelist;
  for (const auto& g : *files)
    if (g.is_string()) whitelist.push_back(glob_to_re(g.get<std::string>()));
  std::vector<std::string> kept;
  for (const auto& rel : walked) {
    // A top-level file that passes is_protected_name is kept whether or not it matches a glob; a
    // file in a subfolder must match one.
    bool keep = rel.find('/') == std::string::npos && ignore::is_protected_name(rel);
    for (std::size_t i = 0; !keep && i < whitelist.size(); ++i) keep = RE2::FullMatch(rel, *whitelist[i]);
    if (keep) kept.push_back(rel);
  }
  // Bring back a manifest, readme or licence the walk passed over (a link
  // to a file); anything but a file would drag in unfiltered content.
  for (const char* name : {"package.json", "README.md", "LICENSE"}) {
    // A name already kept is not added twice; re-added names go after the walk order.
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    // Only top-level names are checked. A symlink to a regular file passes here even though walk
    // dropped it, and write_archive then stores it as a link, not as the file's content.
    if (is_regular_following_links(dir / name)) kept.push_back(name);
  }
  return kept;
}

// A key that is missing or not a string is skipped, so the result can be shorter than `keys`.
std::vector<std::string> hero_asset_paths(const Json& object, const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  for (const auto& key : keys) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) continue;
    out.emplace_back(core::paths::without_dot_slash(it->get<std::string>()));
  }
  return out;
}

// A hero path is decided by keep_hero alone and never reaches the video or screenshots tests, so
// with keep_hero a hero video ships. Example: a non-hero "media/Intro.MP4" lower-cases to ".mp4"
// and is excluded.
bool is_excluded_media(const std::string& path, const std::vector<std::string>& hero_paths, bool keep_hero) {
  if (std::find(hero_paths.begin(), hero_paths.end(), path) != hero_paths.end()) return !keep_hero;
  std::string lower = lower_ascii(path);
  for (std::string_view ext : {".mp4", ".webm", ".mov"})
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  // Only the top-level screenshots folder or a file named exactly "screenshots" matches;
  // "docs/screenshots/a.png" does not.
  return path.rfind("screenshots/", 0) == 0 || path == "screenshots";
}

// Unique per process and clock reading; nothing checks whether the path exists. A clock before the
// epoch is clamped to 0.
fs::path temp_path(const std::string& suffix) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (nanos < 0) nanos = 0;
  return base / ("vorn-wiki-" + std::to_string(::getpid()) + "-" + std::to_string(nanos) + "-" + suffix);
}

BuiltTarball build_tarball(const fs::path& dir, const std::string& slug, const std::string& version,
                           const manifest::Manifest& manifest, const std::optional<fs::path>& out,
                           TarballOptions options) {
  auto collected = collect_files(dir, manifest);
  TierSplit split;
  for (auto& rel : collected) {
    // Prefix tests on the relative path, so only top-level dev-skills/ and publish-skills/ are
    // held back, and they are held back even when the whitelist matched them.
    if (rel.rfind("dev-skills/", 0) == 0)
      split.dev_skills.push_back(std::move(rel));
    else if (rel.rfind("publish-skills/", 0) == 0)
      split.publish_skills.push_back(std::move(rel));
    else
      split.shipped.push_back(std::move(rel));
  }
  // Media is held back only from the shipped tier; the skills tiers are left as they are.
  if (!options.include_media) {
    std::vector<std::string> hero;
    if (manifest.json.is_object()) {
      auto it = manifest.json.find("hero");
      // Hero paths are taken from the manifest's hero.path and hero.screenshot when those are
      // strings.
      if (it != manifest.json.end()) hero = hero_asset_paths(*it, {"path", "screenshot"});
    }
    std::vector<std::string> ships;
    for (auto& rel : split.shipped) {
      if (is_excluded_media(rel, hero, options.keep_hero))
        split.excluded_media.push_back(std::move(rel));
      else
        ships.push_back(std::move(rel));
    }
    split.shipped = std::move(ships);
  }
  // Raised before any output file is created, so an empty package leaves the target untouched.
  if (split.shipped.empty())
    throw util::Error(
        "nothing to package: no files matched after applying excludes / the 'files' whitelist (dev-skills/ and "
        "publish-skills/ never ship). Check your package.json 'files' field and .vornignore.");

  // By default the tarball goes to a fresh temporary path named "<slug>-<version>.tgz".
  fs::path target = out ? *out : temp_path(slug + "-" + version + ".tgz");
  // Replacing the output must never destroy a source file of the package.
  // Only an existing output can be one; its identity is compared with every
  // collected file (the shipped ones while they are packed).
  struct stat out_st {};
  std::optional<FileId> existing;
  // When the target cannot be stat-ed, nothing is compared and `existing` stays empty, so
  // write_archive makes no identity check either.
  if (::stat(target.c_str(), &out_st) == 0) {
    existing = FileId{out_st.st_dev, out_st.st_ino};
    auto refuse_if_same = [&](const std::string& rel) {
      struct stat st {};
      if (::stat((dir / rel).c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == *existing)
        throw util::Error("refusing to write the tarball to " + target.string() + ": it is the package file " + rel);
    };
    for (const auto* list : {&split.dev_skills, &split.publish_skills, &split.excluded_media})
      for (const auto& rel : *list) refuse_if_same(rel);
    // The manifest file is compared even when no tier lists it, for example when the whitelist did
    // not keep it.
    refuse_if_same(manifest.file_name);
  }

  // Written beside the target and renamed over it, so a failed pack leaves
  // any earlier tarball whole. The temporary name ends in ".tgz" so that a
  // copy left by a killed pack is never collected into the next one.
  const std::string writing = "writing tarball " + target.string();
  util::AtomicFile::Options staging;
  staging.temp_suffix = ".tgz";
  std::optional<util::AtomicFile> file;
  // Errors from creating the staging file beside the target are wrapped in the "writing tarball"
  // context.
  util::with_context(writing, [&] { file.emplace(target, staging); });
  // `existing` is passed so each shipped file is compared with the old output just before it is
  // packed.
  write_archive(dir, split.shipped, file->fd(), existing, target);
  // Commit is reached only after write_archive returned without throwing, so the target is
  // replaced only by a complete, closed archive.
  util::with_context(writing, [&] { file->commit(); });
  return BuiltTarball{target, std::move(split)};
}

}  // namespace core::tarball
