#include "commands/pkg/install/pipeline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "commands/pkg/install/records.hpp"
#include "commands/pkg/install/scripts.hpp"
#include "commands/pkg/install/skills.hpp"
#include "commands/pkg/install/staging.hpp"
#include "commands/request.hpp"
#include "core/archive_safety.hpp"
#include "core/crypto.hpp"
#include "core/state.hpp"
#include "output/quote.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

namespace commands::pkg::install {

namespace fs = std::filesystem;

namespace {

const char* const k_download_head = ".dl-";
const char* const k_unsigned_waiver = " (pass --allow-unsigned to override)";

// The download's file until it is moved into the cache: removed when the
// package's install ends before that, so a refused archive never lingers.
struct Scratch {
  fs::path path;
  bool kept = false;
  ~Scratch() {
    if (!kept) ::unlink(path.c_str());
  }
};

// The downloaded archive, held open: every later read goes through this
// descriptor, so the bytes unpacked are the bytes that were hashed.
struct OpenArchive {
  int fd = -1;
  explicit OpenArchive(const fs::path& file, std::uint64_t expected_size) {
    fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw util::Error(util::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != expected_size)
      throw util::Error("the downloaded tarball changed on disk");
  }
  ~OpenArchive() {
    if (fd >= 0) ::close(fd);
  }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  fs::path path() const { return fs::path("/proc/self/fd") / std::to_string(fd); }
};

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void drop_records(Json& installed, Json& lock_records, const std::string& name) {
  if (installed.is_object()) installed.erase(name);
  if (lock_records.is_object()) lock_records.erase(name);
}

// A skill folder is the package's own only through its record, so the
// names a delivery is about to copy join the record, saved, before the
// first copy: no interruption leaves a delivered folder that no record
// owns. Without a record, `fresh` (the record of the version whose folder
// is already in place) is recorded. Returns the names the record owns.
std::vector<std::string> claim_skills(Json& installed, const std::string& name, const Json& fresh,
                                      const std::vector<std::string>& names) {
  if (!installed.is_object()) return {};
  auto rec = installed.find(name);
  const bool has_record = rec != installed.end() && rec->is_object();
  std::vector<std::string> owned = has_record ? recorded_skills(*rec) : std::vector<std::string>();
  bool grew = false;
  for (const auto& n : names)
    if (std::find(owned.begin(), owned.end(), n) == owned.end()) {
      owned.push_back(n);
      grew = true;
    }
  if (!grew) return owned;
  if (has_record) {
    (*rec)["delivered_skills"] = owned;
  } else {
    Json record = fresh;
    record["delivered_skills"] = owned;
    installed[name] = std::move(record);
  }
  core::state::save_installed(installed);
  return owned;
}

// The same version is installed and its folder is there: only a component
// whose skill folders went missing gets them delivered again.
bool already_installed(const Entry& e, const std::string& name, Json& installed, hints::Hints& hints) {
  if (!installed.is_object()) return false;
  auto rec = installed.find(name);
  if (rec == installed.end() || util::string_at(*rec, "version") != e.version) return false;
  fs::path module_dir;
  try {
    module_dir = core::state::module_dir_for(e.owner, e.slug);
  } catch (const util::Error&) {
    return false;
  }
  if (!present(module_dir)) return false;
  if (e.type != "component") return true;
  fs::path root = user_skills_root();
  bool all_there = true;
  for (const auto& skill : component_skill_names(module_dir)) {
    std::error_code ec;
    if (!fs::exists(root / skill, ec)) all_there = false;
  }
  if (all_there) return true;
  SkillReconcile r =
      reconcile_component_skills(module_dir, root, recorded_skills(*rec), [&](const std::vector<std::string>& names) {
        claim_skills(installed, name, Json(), names);
      });
  auto more = skill_reconcile_hints(name, r);
  hints.insert(hints.end(), more.begin(), more.end());
  if (rec->is_object()) (*rec)["delivered_skills"] = r.delivered;
  return true;
}

void verify(InstallRun& run, const Entry& e, const std::string& who, const std::string& digest, const Opts& opts,
            const std::optional<core::crypto::RegistryKey>& key) {
  if (!e.integrity.empty()) {
    if (e.integrity != digest)
      throw util::Error("integrity check failed for " + who + ": expected " + e.integrity + ", got " + digest);
  } else if (!opts.allow_unsigned) {
    throw util::Error("refusing to install " + who + ": no trusted integrity hash" + k_unsigned_waiver);
  }
  if (!e.owner) {
    if (opts.allow_unsigned) return;
    throw util::Error("cannot verify " + who + ": no owner to bind a signature to" + k_unsigned_waiver);
  }
  if (e.signature.empty()) {
    if (opts.allow_unsigned) return;
    throw util::Error("refusing to install " + who + ": release is not signed" + k_unsigned_waiver);
  }
  if (!key) {
    if (opts.allow_unsigned) return;
    throw util::Error("cannot verify " + who + ": registry signing key unavailable" + k_unsigned_waiver);
  }
  if (e.signing_key_id && *e.signing_key_id != key->key_id)
    throw util::Error("signing-key mismatch for " + who + ": signed by " + *e.signing_key_id + ", pinned key is " +
                      key->key_id);
  if (!run.signatures().verifies(*e.owner, e.slug, e.version, e.integrity, e.signature, key->public_key))
    throw util::Error("signature verification FAILED for " + who + ": refusing to install");
}

void run_scripts(const Entry& e, const std::string& name, const fs::path& module_dir, const Opts& opts) {
  if (opts.ignore_scripts || !e.scripts) return;
  for (const char* kind : {"install", "postinstall"}) {
    auto text = util::string_at(*e.scripts, kind);
    if (!text) continue;
    if (e.needs_sudo && !opts.allow_sudo) {
      std::fprintf(stderr, "skipped %s %s script: needs root. Re-run with --allow-sudo (or VORN_REZO_ALLOW_SUDO=1).\n",
                   output::quoted(name).c_str(), kind);
      std::fflush(stderr);
      continue;
    }
    auto script = contained_script_path(module_dir, *text);
    if (!script) throw util::Error(std::string(kind) + " script path '" + *text + "' escapes the module directory");
    std::error_code ec;
    if (!fs::exists(*script, ec)) continue;
    run_script(*script, module_dir, e.needs_sudo);
  }
}

}  // namespace

InstallRun::~InstallRun() {
  if (download_dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(download_dir_, ec);
}

const fs::path& InstallRun::download_dir() {
  if (!download_dir_.empty()) return download_dir_;
  fs::path cache = core::state::prefix() / ".cache";
  util::create_dirs(cache);
  std::string tmpl = (cache / (std::string(k_download_head) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw util::Error(util::os_error_text(errno));
  download_dir_ = tmpl;
  return download_dir_;
}

void sweep_interrupted_leftovers() {
  const fs::path root = core::state::prefix();
  std::error_code ec;
  for (fs::directory_iterator it(root / ".cache", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().rfind(k_download_head, 0) == 0) remove_quietly(it->path());
  // Temporary siblings of state files whose atomic write was cut short.
  for (const fs::path& file : {root / ".installed.json", root / ".lock.json", core::crypto::pin_file_path()})
    util::remove_atomic_leftovers(file);
}

std::string install_one(const client::RezoClient& client, InstallRun& run, const Json& raw, Json& installed,
                        Json& lock_records, const Opts& opts, const std::optional<core::crypto::RegistryKey>& key,
                        hints::Hints& hints) {
  const Entry e = read_entry(raw);
  const std::string name = e.package_name();
  const std::string who = name + "@" + e.version;

  if (already_installed(e, name, installed, hints)) return name;

  if (e.tarball.empty()) throw util::Error(who + ": resolver returned no tarball URL");
  // The token goes only to the registry: a path elsewhere is never fetched.
  if (!client::is_registry_path(e.tarball))
    throw util::Error(who + ": refusing a download path outside the registry: " + e.tarball);
  // Registry names never land on the prefix's own files or on another
  // package's folder; judged before any file is touched.
  fs::path module_dir, cache_file;
  util::with_context("refusing to install " + who, [&] {
    module_dir = core::state::module_dir_for(e.owner, e.slug);
    cache_file = core::state::cached_tarball_path(e.owner, e.slug, e.version);
    core::state::check_module_place(installed, name, e.owner, e.slug);
  });

  Scratch scratch{run.download_dir() / "package.tgz"};
  const fs::path& downloaded = scratch.path;
  // A scratch file, checked, unpacked and moved into the cache below; the
  // unpacked tree is not flushed either.
  req::Download dl = req::download(client, e.tarball, downloaded);
  if (!req::ok(dl.status)) throw util::Error("download failed for " + who + ": HTTP " + std::to_string(dl.status));
  const std::string digest = "sha256-" + dl.sha256;
  verify(run, e, who, digest, opts, key);

  // Read through the descriptor. A refused download is not kept, so
  // messages name it by where it came from: the one name the user can
  // fetch again and look at.
  OpenArchive archive(downloaded, dl.size);
  const fs::path shown = e.tarball;
  core::archive_safety::assert_safe_archive(archive.path(), shown);

  // An empty prefix makes module paths relative to the current folder.
  if (!module_dir.parent_path().empty()) util::create_dirs(module_dir.parent_path());
  run.leftovers().sweep(module_dir);
  const fs::path staging = tmp_dir_for(module_dir);
  make_private_dir(staging);
  try {
    core::archive_safety::extract_archive(archive.path(), staging, shown);
    check_staged_tree(staging);
  } catch (const util::Error& err) {
    remove_quietly(staging);
    throw util::Error("failed to extract tarball for " + who, err);
  }

  // Cached only once verified and checked, so a refused tarball leaves
  // the prefix as it was.
  util::create_dirs(cache_file.parent_path());
  if (::rename(downloaded.c_str(), cache_file.c_str()) != 0) {
    int err = errno;
    remove_quietly(staging);
    throw util::Error(util::os_error_text(err));
  }
  scratch.kept = true;

  try {
    swap_into_place(staging, module_dir);
  } catch (const util::Error& err) {
    remove_quietly(staging);
    throw util::Error("failed to install " + who + ": " + err.root());
  }

  // From here the old tree is gone: a failure must not leave its record.
  std::vector<std::string> delivered;
  try {
    run_scripts(e, name, module_dir, opts);
  } catch (const util::Error&) {
    remove_quietly(module_dir);
    drop_records(installed, lock_records, name);
    throw;
  }
  if (e.type == "component") {
    std::vector<std::string> before, owned;
    if (installed.is_object())
      if (auto rec = installed.find(name); rec != installed.end()) before = recorded_skills(*rec);
    owned = before;
    SkillReconcile r;
    try {
      r = reconcile_component_skills(
          module_dir, user_skills_root(), before, [&](const std::vector<std::string>& names) {
            owned = claim_skills(installed, name, installed_record(e, digest, core::state::now_iso8601(), {}), names);
          });
    } catch (const util::Error&) {
      // The new folder is in place and its scripts have run: the records
      // say so, owning every skill this delivery may have written.
      if (installed.is_object()) installed[name] = installed_record(e, digest, core::state::now_iso8601(), owned);
      if (lock_records.is_object()) lock_records[name] = lock_record(e, digest);
      throw;
    }
    auto more = skill_reconcile_hints(name, r);
    hints.insert(hints.end(), more.begin(), more.end());
    delivered = r.delivered;
  }

  if (installed.is_object()) installed[name] = installed_record(e, digest, core::state::now_iso8601(), delivered);
  if (lock_records.is_object()) lock_records[name] = lock_record(e, digest);
  return name;
}

}  // namespace commands::pkg::install
