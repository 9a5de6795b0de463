/*
 * Stages an unpacked package in a private sibling folder, checks it, and moves it over the module
 * directory. tmp_dir_for names the staging folder after the module folder and this process's id.
 * make_private_dir creates that folder, check_staged_tree rejects unsafe entries and then opens
 * its mode, and swap_into_place replaces the live tree with it. StaleTmpSweep removes staging
 * folders left behind by other runs and caches each parent's listing; copy_dir_all copies trees
 * along with their permission bits.
 */
#include "commands/pkg/install/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "core/paths.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace commands::pkg::install {

namespace {

const char* const k_tmp_marker = ".tmp-";

std::string last_component(const fs::path& dir) {
  fs::path name = dir.filename();
  // Example: "mods/led/" has an empty filename, so the name is taken from "mods/led".
  if (name.empty()) name = dir.parent_path().filename();  // a trailing "/"
  return name.string();
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

fs::path tmp_dir_for(const fs::path& module_dir) {
  std::string last = last_component(module_dir);
  // Example: module "a/led" in process 42 stages at "a/led.tmp-42"; an empty name, ".", or ".."
  // becomes "pkg".
  if (last.empty() || last == "." || last == "..") last = "pkg";
  fs::path parent = module_dir.filename().empty() ? module_dir.parent_path().parent_path() : module_dir.parent_path();
  return parent / (last + k_tmp_marker + std::to_string(::getpid()));
}

void sweep_stale_tmp_dirs(const fs::path& module_dir) {
  StaleTmpSweep().sweep(module_dir);
}

void StaleTmpSweep::sweep(const fs::path& module_dir) {
  std::string last = last_component(module_dir);
  fs::path parent = module_dir.filename().empty() ? module_dir.parent_path().parent_path() : module_dir.parent_path();
  // An empty name gives nothing to match, so nothing is removed.
  if (last.empty()) return;
  if (parent.empty()) parent = ".";
  // The cache is keyed by parent, so sweeping many modules in one folder lists that folder once;
  // matched names are erased from it and never removed twice.
  auto at = found_.find(parent.string());
  std::vector<std::string> listed;
  if (at == found_.end()) {
    // Every "<name>.tmp-<digits>" here, whatever the name: the staging
    // marker's last occurrence ends the name. A listing cut short is not
    // kept, so the next sweep lists the folder again.
    bool complete = false;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec); !ec; it.increment(ec)) {
      if (it == fs::directory_iterator()) {
        complete = true;
        break;
      }
      std::string name = it->path().filename().string();
      auto marker = name.rfind(k_tmp_marker);
      // The split is at the last marker: in "a.tmp-1.tmp-22" the tail is "22", so that name
      // qualifies.
      if (marker != std::string::npos && all_digits(name.substr(marker + std::string_view(k_tmp_marker).size())))
        listed.push_back(std::move(name));
    }
    if (complete) at = found_.emplace(parent.string(), std::move(listed)).first;
  }
  // An incomplete listing is used once from the local vector and then discarded.
  std::vector<std::string>& names = at == found_.end() ? listed : at->second;
  const std::string head = last + k_tmp_marker;
  std::erase_if(names, [&](const std::string& name) {
    const std::string shown = util::to_utf8_lossy(name);
    // The name must be this module's name, then the marker, then only digits: for "led",
    // "led.tmp-7" matches, while "led2.tmp-7" and "led.tmp-7x" do not.
    if (shown.compare(0, head.size(), head) != 0 || !all_digits(shown.substr(head.size()))) return false;
    const fs::path path = parent / name;
    std::error_code type_ec;
    // Only real directories are removed; a link or file with such a name stays, and stays cached.
    if (!fs::is_directory(fs::symlink_status(path, type_ec))) return false;
    std::error_code rm;
    // Removal errors are ignored, and the name leaves the cache either way.
    fs::remove_all(path, rm);
    return true;
  });
}

void copy_dir_all(const fs::path& src, const fs::path& dest) {
  util::create_dirs(dest);
  std::error_code ec;
  fs::directory_iterator it(src, ec);
  if (ec) util::fail_os(ec.value());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) util::fail_os(ec.value());
    // Uses the entry's own status, so a link to a folder is not recursed into; it goes to
    // copy_file like a file.
    fs::file_status st = it->symlink_status(ec);
    if (ec) util::fail_os(ec.value());
    fs::path target = dest / it->path().filename();
    if (fs::is_directory(st)) {
      copy_dir_all(it->path(), target);
      continue;
    }
    fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
    if (ec) util::fail_os(ec.value());
    // The mode is read from the followed source and applied to the copy, so executable bits
    // survive.
    fs::perms mode = fs::status(it->path(), ec).permissions();
    if (ec) util::fail_os(ec.value());
    fs::permissions(target, mode, ec);
    if (ec) util::fail_os(ec.value());
  }
  if (ec) util::fail_os(ec.value());
}

void make_private_dir(const fs::path& staging) {
  std::error_code ec;
  // Clears any leftover at the same path first. mkdir then fails if anything still remains, and
  // the umask can only narrow 0700.
  fs::remove_all(staging, ec);
  if (::mkdir(staging.c_str(), 0700) != 0) util::fail_os(errno);
}

void check_staged_tree(const fs::path& staging) {
  std::error_code ec;
  // Links are listed but not followed, so each one is judged by its own target text.
  fs::recursive_directory_iterator it(staging, fs::directory_options::none, ec);
  if (ec) util::fail_os(ec.value());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) util::fail_os(ec.value());
    const fs::path& p = it->path();
    std::string rel = p.lexically_relative(staging).string();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) throw util::os_error(rel, errno);
    if (S_ISLNK(st.st_mode)) {
      std::error_code link_ec;
      fs::path target = fs::read_symlink(p, link_ec);
      if (link_ec) throw util::os_error(rel, link_ec.value());
      // Only the link's text is judged, by core::paths::escapes, not where it resolves.
      if (core::paths::escapes(target.string()))
        throw util::Error(rel + ": link leaves the package folder: " + target.string());
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) throw util::Error(rel + ": not a file, folder or link");
    if (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) throw util::Error(rel + ": carries a setuid, setgid or sticky bit");
  }
  // Once every entry passes, the root drops its private 0700 and takes the mode a plain mkdir
  // would give under the current umask; for example, umask 022 gives 0755.
  if (::chmod(staging.c_str(), 0777 & ~util::process_umask()) != 0) util::fail_os(errno);
}

void swap_into_place(const fs::path& staging, const fs::path& module_dir) {
  struct stat st {};
  if (::lstat(module_dir.c_str(), &st) == 0) {
    // RENAME_EXCHANGE swaps both paths in one step, so module_dir always names a tree; afterwards
    // staging holds the old one.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, module_dir.c_str(), RENAME_EXCHANGE) == 0) {
      std::error_code ec;
      fs::remove_all(staging, ec);  // now the old tree (or the old link itself)
      return;
    }
    // EINVAL or ENOSYS mean the exchange is unsupported; any other error aborts and leaves staging
    // in place.
    if (errno != EINVAL && errno != ENOSYS) util::fail_os(errno);
    // A filesystem without exchange: remove, then rename.
    std::error_code ec;
    fs::remove_all(module_dir, ec);
  }
  // Also reached when nothing existed at module_dir.
  if (::rename(staging.c_str(), module_dir.c_str()) != 0) util::fail_os(errno);
}

}  // namespace commands::pkg::install
