/*
 * Links a package's module directory to a local checkout with a symbolic link and records it in
 * the installed-state file, and undoes both. link turns the reference into owner, slug and module
 * folder, resolves the checkout to a real path, refuses a checkout inside the existing module
 * folder and reads the checkout's package.json for its slug and version. It then removes whatever
 * sits at the module folder, creates the link and writes the record. unlink removes only a
 * symbolic link and only a record marked linked, and fails when neither existed.
 */
#include "commands/pkg/dev.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/common.hpp"
#include "core/paths.hpp"
#include "core/state.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

namespace commands::pkg::dev {

namespace fs = std::filesystem;

namespace {

struct Names {
  std::string spec_name;  // the reference without its version suffix
  std::optional<std::string> owner;
  std::string slug;
  fs::path module_dir;
};

// Unsafe owner or slug pieces are refused here, before any file is touched.
Names names_of(const std::string& reference) {
  // Any version suffix is dropped first, so a reference with or without its spec links the same
  // folder and uses the same record key.
  Names n;
  n.spec_name = common::parse_slug_spec(reference).slug;
  auto ref = common::split_ref(n.spec_name);
  n.owner = ref.owner;
  n.slug = ref.slug;
  n.module_dir = core::state::module_dir_for(n.owner, n.slug);
  return n;
}

// A working directory longer than PATH_MAX makes getcwd fail, and its errno is thrown.
fs::path current_dir() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) util::fail_os(errno);
  return fs::path(buf);
}

// realpath resolves symbolic links and relative parts into memory it allocates, which is freed
// once copied into the path; failure throws with the context and errno.
fs::path canonical(const fs::path& p, const std::string& context) {
  char* real = ::realpath(p.c_str(), nullptr);
  if (!real) throw util::os_error(context, errno);
  fs::path out(real);
  std::free(real);
  return out;
}

// lstat keeps a symbolic link from being followed, so the link itself is unlinked, never its
// target. A missing path is no error, regular files are unlinked, folders are removed recursively,
// and other file types are left in place.
void remove_path(const fs::path& p, const std::string& context) {
  util::with_context(context, [&] {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return;
      util::fail_os(errno);
    }
    if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) {
      if (::unlink(p.c_str()) != 0) util::fail_os(errno);
    } else if (S_ISDIR(st.st_mode)) {
      std::error_code ec;
      fs::remove_all(p, ec);
      if (ec) util::fail_os(ec.value());
    }
  });
}

}  // namespace

void symlink(const fs::path& target, const fs::path& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0)
    throw util::os_error("symlinking " + link.string() + " -> " + target.string(), errno);
}

void link(const std::string& reference, const std::optional<std::string>& path) {
  Names n = names_of(reference);
  // The checkout is resolved to its real path, so the link target is absolute and does not depend
  // on the current folder.
  fs::path source = path ? fs::path(*path) : current_dir();
  fs::path checkout = canonical(source, "resolving link source " + source.string());
  struct stat st {};
  if (::stat(checkout.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw util::Error("link source " + checkout.string() + " is not a directory");

  // Replacing the module directory must never delete the checkout itself
  // (linking from inside an installed package's folder).
  struct stat mst {};
  // Only a real folder is checked; a symbolic link at module_dir is only unlinked by remove_path,
  // so its target is never at risk.
  if (::lstat(n.module_dir.c_str(), &mst) == 0 && S_ISDIR(mst.st_mode)) {
    fs::path real_module = canonical(n.module_dir, "resolving " + n.module_dir.string());
    if (core::paths::lies_within(checkout, real_module))
      throw util::Error("link source " + checkout.string() + " lies inside the module directory " +
                        n.module_dir.string() + " that linking would replace");
  }

  std::optional<std::string> declared_slug, declared_version;
  // A missing, unreadable or invalid package.json leaves both declared values empty; it never
  // stops the link.
  try {
    if (auto manifest = util::try_parse_json(util::inspect_file(checkout / "package.json"))) {
      declared_slug = util::string_at(*manifest, "slug");
      declared_version = util::string_at(*manifest, "version");
    }
  } catch (const util::Error&) {
    // No readable manifest: nothing declared.
  }

  hints::Hints hint_list;
  // A mismatch only warns; the link still uses the reference's slug.
  if (declared_slug && *declared_slug != n.slug)
    hint_list.push_back(hints::Hint::warn("LINK_SLUG_MISMATCH", "the checkout declares slug '" + *declared_slug +
                                                                    "', but you are linking it as '" + n.slug + "'"));

  // The parent folder must exist and the old entry must be gone before the link is made, since
  // symlink fails when anything still sits at module_dir.
  core::state::ensure_prefix();
  util::create_dirs(n.module_dir.parent_path());
  remove_path(n.module_dir, "removing " + n.module_dir.string());
  symlink(checkout, n.module_dir);

  Json installed = core::state::load_installed();
  // A state that is not an object gets no record but is still saved; a checkout without a declared
  // version is recorded as "linked".
  if (installed.is_object()) {
    Json record = Json::object();
    record["version"] = declared_version.value_or("linked");
    record["owner"] = n.owner ? Json(*n.owner) : Json(nullptr);
    record["slug"] = n.slug;
    record["linked"] = true;
    record["linked_path"] = checkout.string();
    record["installedAt"] = core::state::now_iso8601();
    installed[n.spec_name] = std::move(record);
  }
  core::state::save_installed(installed);

  hint_list.push_back(hints::Hint::info("LINKED", n.spec_name + " now resolves to your local checkout")
                          .with_cmd("vorn-wiki pkg unlink " + n.spec_name));
  Json data = Json::object();
  data["linked"] = n.spec_name;
  data["path"] = checkout.string();
  data["target"] = n.module_dir.string();
  output::emit(std::move(data), std::move(hint_list));
}

void unlink(const std::string& reference) {
  Names n = names_of(reference);
  bool removed_link = false;
  struct stat st {};
  // Only a symbolic link is removed; a real installed folder at module_dir is left alone.
  if (::lstat(n.module_dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlink(n.module_dir.c_str()) != 0) throw util::os_error("removing link " + n.module_dir.string(), errno);
    removed_link = true;
  }

  bool removed_entry = false;
  Json installed = core::state::load_installed();
  if (installed.is_object()) {
    auto it = installed.find(n.spec_name);
    // Records without linked exactly true are installs, not links, and stay.
    if (it != installed.end() && it->is_object() && it->contains("linked") && (*it)["linked"] == true) {
      core::state::swap_remove(installed, n.spec_name);
      core::state::save_installed(installed);
      removed_entry = true;
    }
  }
  // Either removal alone counts as success, so a stray link or a leftover record can each be
  // cleaned up on its own.
  if (!removed_link && !removed_entry) throw util::Error(n.spec_name + " is not linked");

  Json data = Json::object();
  data["unlinked"] = n.spec_name;
  data["removed_link"] = removed_link;
  output::emit(std::move(data), {hints::Hint::info("UNLINKED", n.spec_name + " is no longer linked to a local checkout")
                                     .with_action("reinstall the published version if you need it")
                                     .with_cmd("vorn-wiki pkg install " + n.spec_name)});
}

}  // namespace commands::pkg::dev
