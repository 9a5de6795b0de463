#pragma once
// Staging folders beside a module directory: a package is unpacked into
// one, checked, and swapped into place with one rename.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace commands::pkg::install {

namespace fs = std::filesystem;

/// "<last component>.tmp-<pid>" beside `module_dir` ("pkg" when it has no
/// last component). Creates nothing.
fs::path tmp_dir_for(const fs::path& module_dir);

/// Removes the folders "<last component>.tmp-<digits>" beside `module_dir`
/// (left by interrupted installs; the install lock keeps live ones apart).
/// Another package's folder that merely starts with that text, plain files
/// and anything unreadable are left alone. Never fails.
void sweep_stale_tmp_dirs(const fs::path& module_dir);

/// The same sweep for the many packages of one command, listing each folder
/// once (on its first sweep) instead of once per package: under the install
/// lock no other process leaves new ones, and this one removes its own.
class StaleTmpSweep {
public:
  /// As `sweep_stale_tmp_dirs(module_dir)`, over the folder's first listing.
  void sweep(const fs::path& module_dir);

private:
  // Folder -> names in it shaped like a staging folder, not yet removed.
  std::map<std::string, std::vector<std::string>> found_;
};

/// Copies the tree below `src` into `dest` (created with its parents);
/// links are followed for files, a link to a folder fails. Throws
/// util::Error with the OS error text; what was copied stays.
void copy_dir_all(const fs::path& src, const fs::path& dest);

/// Creates `staging` fresh and private (0700): whatever was at the path is
/// removed first, and an entry that reappears makes it fail. Throws
/// util::Error with the OS error text.
void make_private_dir(const fs::path& staging);

/// Checks what an extraction actually left in `staging`: only folders,
/// regular files and links whose targets stay inside; no setuid, setgid or
/// sticky bit. Then gives the folder itself the usual mode. Throws
/// util::Error naming the offending path.
void check_staged_tree(const fs::path& staging);

/// Puts `staging` in the place of `module_dir` in one step: exchanged with
/// an existing module directory (or link), whose old content is then
/// removed, or renamed when there is none. At every instant the module
/// path holds either the old or the new tree. Throws util::Error with the
/// OS error text; `staging` is then left for the caller to remove.
void swap_into_place(const fs::path& staging, const fs::path& module_dir);

}  // namespace commands::pkg::install
