/*
 * Implements the pkg verbs that change or inspect installs: add, uninstall, update, ci and
 * bootstrap take the install lock first and mutate state, while outdated and audit only read
 * `.installed.json` and ask the registry. add edits ./package.json and then hands off to
 * `install`, while update, ci and bootstrap build specs or a lockfile replay for `run_install`.
 * uninstall edits the loaded state in memory and saves it once, either at the end or just before
 * it throws for a bad reference, so packages already removed from disk also leave the state.
 */
#include "commands/pkg/install/verbs.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "commands/common.hpp"
#include "commands/pkg/install/install.hpp"
#include "commands/pkg/install/lookups.hpp"
#include "commands/pkg/install/pipeline.hpp"
#include "commands/pkg/install/records.hpp"
#include "commands/pkg/install/scripts.hpp"
#include "commands/pkg/install/skills.hpp"
#include "commands/pkg/pkg.hpp"
#include "commands/request.hpp"
#include "core/state.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/exit.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace commands::pkg::install {

namespace fs = std::filesystem;

namespace {

using req::Method;

// Built from a default-constructed InstallArgs, so update, ci and bootstrap run with the install
// command's defaults and never with user flags.
Opts default_opts() {
  return Opts::from_args(InstallArgs{});
}

}  // namespace

void add(const client::RezoClient& client, const InstallArgs& args) {
  // Taken before package.json is read and rewritten.
  core::state::acquire_install_lock();
  std::error_code ec;
  fs::path manifest = fs::current_path(ec);
  if (ec) util::fail_os(ec.value());
  manifest /= "package.json";
  struct stat st {};
  // Only checks that the file exists; the read is on the next line.
  if (::stat(manifest.c_str(), &st) != 0)
    throw util::Error("no package.json in this directory. Run this from a package source dir.");
  std::string text = util::inspect_file(manifest);
  Json doc = util::parse_json(text);
  const char* key = args.dev ? "devDependencies" : "dependencies";
  for (const auto& ref : args.refs) {
    auto spec = common::parse_slug_spec(ref);
    // A reference at "latest" is recorded as the range "*"; any other version text is written as
    // given.
    std::string range = spec.version == "latest" ? std::string("*") : spec.version;
    // A package.json that is not an object gets no entries, yet it is still rewritten and the
    // install still runs.
    if (!doc.is_object()) continue;
    // An existing value under the key that is not an object makes the reference be skipped without
    // a message; for a repeated slug the last reference wins.
    if (!doc.contains(key)) doc[key] = Json::object();
    if (doc[key].is_object()) doc[key][spec.slug] = range;
  }
  // Written before installing, so the manifest keeps its new entries even if the install below
  // throws.
  util::write_file_atomic(manifest, util::dump_pretty(doc) + "\n");
  install(client, args);
}

void uninstall(const std::vector<std::string>& refs, bool force) {
  core::state::acquire_install_lock();
  Json state = core::state::load_installed();
  // Names removed so far, in order; `fail` saves only when this is non-empty.
  Json removed = Json::array();
  auto fail = [&](const std::string& message) {
    // What was already removed from disk leaves the state too.
    if (!removed.empty()) core::state::save_installed(state);
    throw util::Error(message);
  };
  for (const auto& ref : refs) {
    std::string name = resolve_installed_name(state, ref);
    // `fail` always throws, so none of these calls return.
    if (!state.is_object() || !state.contains(name)) fail(name + " is not installed");
    if (!force) {
      // Reads the state as already changed by earlier references, so removing a dependent and then
      // its dependency in one call passes this check.
      auto dependents = dependents_of(state, name);
      if (!dependents.empty())
        fail(name + " is required by: " + util::join(dependents, ", ") + ". Re-run with --force to remove it anyway.");
    }
    // Copied, because `swap_remove` below drops the entry while `recorded_skills` still needs it.
    const Json record = state[name];
    auto owner = util::string_at(record, "owner");
    // Without a recorded slug, the entry's name serves as the slug.
    std::string slug = util::string_at(record, "slug").value_or(name);
    fs::path module_dir;
    try {
      module_dir = core::state::module_dir_for(owner, slug);
    } catch (const util::Error& e) {
      // Routed through `fail` so that earlier removals are saved before the error leaves.
      fail(name + ": " + e.what());
    }
    if (auto script = contained_script_path(module_dir, "uninstall.sh")) {
      std::error_code ec;
      // An error while checking for the script counts as no script.
      if (fs::exists(*script, ec)) {
        try {
          run_script(*script, module_dir, false);
        } catch (const util::Error&) {
          // A failing uninstall.sh never keeps a package installed.
        }
      }
    }
    std::error_code ec;
    // Removal errors are ignored; the entry still leaves the state.
    fs::remove_all(module_dir, ec);
    remove_delivered_skills(user_skills_root(), recorded_skills(record));
    core::state::swap_remove(state, name);
    removed.push_back(name);
  }
  // The single save for a run in which every reference succeeded.
  core::state::save_installed(state);
  Json data = Json::object();
  data["removed"] = std::move(removed);
  output::emit(std::move(data));
}

void update(const client::RezoClient& client, const std::vector<std::string>& refs) {
  core::state::acquire_install_lock();
  Opts opts = default_opts();
  Json specs = Json::object();
  if (!refs.empty()) {
    for (const auto& ref : refs) {
      auto spec = common::parse_slug_spec(ref);
      // Every spec is "latest", so a repeated slug changes nothing; named slugs are not checked
      // against the installed state.
      if (!specs.contains(spec.slug)) specs[spec.slug] = "latest";
    }
  } else {
    Json installed = core::state::load_installed();
    if (installed.is_object())
      for (auto it = installed.begin(); it != installed.end(); ++it) specs[it.key()] = "latest";
  }
  // Only reached with no references and nothing installed (or a state that is not an object);
  // `run_install` is never called then.
  if (specs.empty()) {
    Json data = Json::object();
    data["updated"] = Json::array();
    data["note"] = "nothing installed to update";
    output::emit(std::move(data));
    return;
  }
  // The versions recorded before the run are passed along; bootstrap passes none.
  run_install(std::move(specs), client, opts, previous_versions(core::state::load_installed()));
}

// Takes no lock and writes nothing.
void outdated(const client::RezoClient& client, bool quiet) {
  auto specs = installed_specs(core::state::load_installed());
  if (specs.empty()) {
    if (quiet) return;
    Json data = Json::object();
    data["updates"] = Json::array();
    output::emit(std::move(data));
    return;
  }
  // All installed specs go in one request, joined by commas into a single `installed` parameter.
  std::string target = "/api/packages/check" + req::Query().add("installed", util::join(specs, ",")).str();
  client::Response r = req::send(client, {Method::Get, target});
  if (!req::ok(r.status)) {
    // In quiet mode a failed request returns without `exit_now(1)`.
    if (quiet) return;
    output::emit_error(r.status, std::move(r.body));
  }
  if (!quiet) {
    output::emit(std::move(r.body));
    return;
  }
  auto it = r.body.is_object() ? r.body.find("updates") : r.body.end();
  // Exit status 1 only for an object body with a non-empty `updates` array; any other shape counts
  // as nothing outdated.
  if (r.body.is_object() && it != r.body.end() && it->is_array() && !it->empty()) util::exit_now(1);
}

void audit(const client::RezoClient& client) {
  Json installed = core::state::load_installed();
  // `checked` counts lookups attempted, since it is incremented before the send, and `answered`
  // counts replies with an ok status; linked entries count only in `linked_skipped`.
  std::size_t checked = 0, linked_skipped = 0, answered = 0;
  Json findings = Json::array();
  if (installed.is_object()) {
    for (auto it = installed.begin(); it != installed.end(); ++it) {
      const Json& record = it.value();
      if (record.is_object() && record.contains("linked") && record["linked"] == Json(true)) {
        ++linked_skipped;
        continue;
      }
      std::string owner = util::string_at(record, "owner").value_or("");
      std::string slug = util::string_at(record, "slug").value_or(it.key());
      std::string version = util::string_at(record, "version").value_or("");
      std::string target = owner.empty() ? req::path("/api/packages/{}/versions", {req::Seg{slug}})
                                         : req::path("/api/packages/{}/{}/versions", {req::Seg{owner}, req::Seg{slug}});
      ++checked;
      client::Response r;
      try {
        r = req::send(client, {Method::Get, target});
      } catch (const util::Error&) {
        continue;  // unreachable: no finding for this one
      }
      if (!req::ok(r.status)) continue;
      ++answered;
      auto versions = r.body.is_object() ? r.body.find("versions") : r.body.end();
      // A reply with a malformed body counts as answered but can yield no finding.
      if (!r.body.is_object() || versions == r.body.end() || !versions->is_array()) continue;
      for (const auto& v : *versions) {
        // Compares the exact recorded version text; a record without a version matches only an
        // entry whose version is an empty string.
        if (util::string_at(v, "version") != version) continue;
        auto dep = v.find("deprecated");
        if (dep != v.end() &&
            ((dep->is_boolean() && dep->get<bool>()) || (dep->is_string() && !dep->get<std::string>().empty()))) {
          Json finding = Json::object();
          finding["package"] = it.key();
          finding["version"] = version;
          finding["deprecated"] = *dep;
          findings.push_back(std::move(finding));
        }
        // Only the first entry with the matching version is looked at.
        break;
      }
    }
  }
  hints::Hint hint;
  // Precedence: findings first, then AUDIT_INCOMPLETE when not one lookup answered. With 3 checked
  // and 1 answered and no findings, the result is AUDIT_CLEAN "(3 checked)".
  if (!findings.empty()) {
    hint = hints::Hint::warn("DEPRECATED_INSTALLS", std::to_string(findings.size()) + " of " + std::to_string(checked) +
                                                        " installed package(s) are on a deprecated version")
               .with_action("update them to a non-deprecated version")
               .with_cmd("vorn-wiki pkg update");
  } else if (checked > 0 && answered == 0) {
    // Silence from the registry is not a clean bill of health.
    hint = hints::Hint::warn("AUDIT_INCOMPLETE", "no deprecation data could be fetched for any of the " +
                                                     std::to_string(checked) + " installed package(s)")
               .with_action("check the registry connection and token, then re-run")
               .with_cmd("vorn-wiki pkg audit");
  } else {
    // Also reached when nothing was checked, for example when every entry is linked, which gives
    // "(0 checked)".
    hint = hints::Hint::info("AUDIT_CLEAN", "no deprecated installs (" + std::to_string(checked) + " checked)");
  }
  Json data = Json::object();
  data["checked"] = checked;
  data["linked_skipped"] = linked_skipped;
  data["deprecated"] = std::move(findings);
  output::emit(std::move(data), {std::move(hint)});
}

void ci(const client::RezoClient& client) {
  core::state::acquire_install_lock();
  auto lock = core::state::load_lock();
  if (!lock) throw util::Error("no .lock.json found. Run `vorn-wiki pkg install` first to create a lockfile.");
  Replay replay;
  // A `resolved` member that is missing or not an array leaves the entries empty, and the next
  // line throws.
  if (auto it = lock->is_object() ? lock->find("resolved") : lock->end();
      lock->is_object() && it != lock->end() && it->is_array())
    replay.entries.assign(it->begin(), it->end());
  if (replay.entries.empty()) throw util::Error(".lock.json has no resolved packages to replay.");
  // The package records are optional; they are copied only when present.
  if (auto it = lock->find("packages"); it != lock->end()) replay.records = *it;
  run_install(std::move(replay), client, default_opts());
}

void bootstrap(const client::RezoClient& client, const std::optional<std::string>& slug) {
  core::state::acquire_install_lock();
  Json specs = Json::object();
  // Without a slug, "vorn/core" is installed; no previous versions are passed.
  specs[slug.value_or("vorn/core")] = "latest";
  run_install(std::move(specs), client, default_opts(), std::nullopt);
}

}  // namespace commands::pkg::install
