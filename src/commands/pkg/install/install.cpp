/*
 * Installs a set of package specs: posts them to the registry's resolve endpoint, installs each
 * resolved entry through the pipeline, writes the installed-state file and the lockfile together
 * and emits a summary. When previous versions are given, as in an update sweep, refusals for
 * missing, forbidden or conflicting packages become hints and the request is sent again without
 * them; otherwise a refusal ends through emit_error. A second run_install replays lockfile entries
 * without resolving. install takes the install lock and builds the spec map from the references
 * or, with none, from every installed record.
 */
#include "commands/pkg/install/install.hpp"

#include <cstdio>
#include <functional>

#include "commands/common.hpp"
#include "commands/pkg/install/lookups.hpp"
#include "commands/pkg/install/pipeline.hpp"
#include "commands/pkg/install/records.hpp"
#include "commands/request.hpp"
#include "core/state.hpp"
#include "output/output.hpp"
#include "output/quote.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace commands::pkg::install {

namespace {

using req::Method;

Json texts(const std::vector<std::string>& list) {
  return Json(list);
}

// Copies the lists in the order given, which sets the order of hints in the output.
hints::Hints concat(std::initializer_list<const hints::Hints*> lists) {
  hints::Hints out;
  for (const auto* l : lists) out.insert(out.end(), l->begin(), l->end());
  return out;
}

// What the sweep did with a refused answer.
enum class Sweep { Retry, Done, Unresolved };

// Lives across the rounds of one resolve loop, so hints from earlier rounds survive;
// conflict_answers caps the conflict rounds.
struct SweepState {
  hints::Hints sweep_hints, conflict_hints, failure_hints;
  int conflict_answers = 0;
};

void emit_early(Json data, const SweepState& s) {
  output::emit(std::move(data), concat({&s.sweep_hints, &s.conflict_hints}));
}

// Handles the refusal kinds in order: missing, then forbidden, then conflicts. Each removes the
// named entries from specs and records hints; it returns Done after emitting an early result when
// specs becomes empty, Retry only when something was removed, else moves to the next kind.
// Example: missing ["a"] with specs {a, b} removes a and retries with {b}.
Sweep sweep_refusal(Json& specs, const ResolveFailure& f, const Json& declared, SweepState& s) {
  if (!f.missing.empty()) {
    bool removed = false;
    for (const auto& name : f.missing) {
      // swap_remove is called before the ||, so every name is removed even after an earlier
      // removal succeeded.
      removed = core::state::swap_remove(specs, name) || removed;
      s.sweep_hints.push_back(stale_install_hint(name));
    }
    if (specs.empty()) {
      Json data = Json::object();
      data["updated"] = Json::array();
      data["skipped"] = texts(f.missing);
      emit_early(std::move(data), s);
      return Sweep::Done;
    }
    // Only a shrinking request is asked again; otherwise the same answer
    // would come back for ever.
    if (removed) return Sweep::Retry;
  }
  if (!f.forbidden.empty()) {
    bool removed = false;
    for (const auto& slug : f.forbidden) {
      // One slug may be installed under several keys when its page was transferred, so each key is
      // removed and the hint says which key was skipped.
      for (const auto& key : forbidden_request_keys(specs, slug)) {
        removed = core::state::swap_remove(specs, key) || removed;
        std::string message =
            key == slug ? "no read access to " + slug +
                              " (private to its org): left it at its installed version and continued the sweep"
                        : "no read access to " + slug + " (private to its org): installed here as " + key +
                              " -- the page was transferred. Left it at its installed version and continued the sweep";
        s.sweep_hints.push_back(hints::Hint::warn("ACCESS_SKIPPED", std::move(message))
                                    .with_action("if this container should track it, get this identity added to the "
                                                 "owning org; if not, uninstall it so the sweep stops asking")
                                    .with_cmd("vorn-wiki pkg uninstall " + key));
      }
    }
    if (specs.empty()) {
      Json data = Json::object();
      data["updated"] = Json::array();
      data["skipped"] = texts(f.forbidden);
      emit_early(std::move(data), s);
      return Sweep::Done;
    }
    if (removed) return Sweep::Retry;
  }
  // After four conflict rounds the sweep gives up, so a server that keeps naming new conflicts
  // cannot loop for ever.
  if (f.conflicts.empty() || s.conflict_answers >= 4) return Sweep::Unresolved;
  ++s.conflict_answers;
  bool removed = false;
  for (const auto& c : f.conflicts) {
    // The local packages whose declared ranges name the conflicting slug are removed, not the
    // dependency itself, which keeps them at their installed versions.
    auto declarers = conflict_declarers(declared, c.slug);
    std::vector<std::string> parts;
    for (const auto& [name, range] : declarers) {
      removed = core::state::swap_remove(specs, name) || removed;
      parts.push_back(name + " (declares " + range + ")");
    }
    std::string who = parts.empty() ? std::string("(no local declarer found)") : util::join(parts, ", ");
    s.conflict_hints.push_back(
        hints::Hint::warn("CONFLICT_SKIPPED", "dependency conflict on " + c.slug +
                                                  " (specs: " + util::join(c.all_specs, ", ") +
                                                  "): left the declaring package(s) at their installed versions and "
                                                  "continued the sweep -- " +
                                                  who)
            .with_action("a declarer's range excludes the dep's current release; widen/bump that range in the "
                         "declaring package and republish, then re-run pkg update"));
  }
  if (specs.empty()) {
    Json data = Json::object();
    data["updated"] = Json::array();
    emit_early(std::move(data), s);
    return Sweep::Done;
  }
  // With no local declarer found nothing shrank, and asking again would bring back the same
  // answer.
  return removed ? Sweep::Retry : Sweep::Unresolved;
}

[[noreturn]] void unresolved(const client::Response& answer, const ResolveFailure& f, const Json& declared,
                             const SweepState& s) {
  // Picks the error by precedence: missing packages with the plain body first, then conflicts with
  // one hint per local declarer, else the sweep hints gathered so far.
  if (!f.missing.empty()) output::emit_error(answer.status, answer.body);
  if (!f.conflicts.empty()) {
    hints::Hints declarers;
    for (const auto& c : f.conflicts)
      for (const auto& [name, range] : conflict_declarers(declared, c.slug))
        declarers.push_back(hints::Hint::info("CONFLICT_DECLARER", name + " declares " + c.slug + "@" + range));
    output::emit_error_with(answer.status, answer.body, std::move(declarers));
  }
  output::emit_error_with(answer.status, answer.body, concat({&s.sweep_hints, &s.conflict_hints}));
}

// Trailing slashes are cut so the link has one separator: base "B/", name "a/b", from "1.0.0" and
// now "1.1.0" give "B/a/b/compare?from=1.0.0&to=1.1.0". Packages with no previous version, an
// empty one, or an unchanged version get no hint.
hints::Hints changelog_hints(const std::string& base_url, const Json& items, const PreviousVersions& previous) {
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  hints::Hints out;
  for (const auto& item : items) {
    std::string name = util::string_at(item, "name").value_or("");
    std::string now = util::string_at(item, "version").value_or("");
    auto old = previous.find(name);
    if (old == previous.end() || old->second.empty() || old->second == now) continue;
    const std::string& from = old->second;
    std::string compare = base + "/" + name + "/compare?from=" + from + "&to=" + now;
    hints::Hint h =
        hints::Hint::info("CHANGELOG_AVAILABLE", name + ": " + from + " -> " + now)
            .with_action("what changed since " + from + " (deprecations flagged); view the diff at " + compare)
            .with_cmd("vorn-wiki pkg changelog " + name + " --since " + from);
    Json data = Json::object();
    data["from"] = from;
    data["to"] = now;
    data["compare_url"] = compare;
    h.data = std::move(data);
    out.push_back(std::move(h));
  }
  return out;
}

// Writes both files together so the lock and the installed state describe the same disk; the lock
// is finished with the current time.
void save_both(const Json& installed, const LockBuilder& lock) {
  core::state::save_installed(installed);
  core::state::save_lock(lock.finish(core::state::now_iso8601()));
}

using Installed = std::function<void(const Json& entry, const std::string& name)>;
using Failed = std::function<void(const Json& entry, const util::Error& err)>;

// Each entry through the pipeline, in order, within one InstallRun (its
// folder is gone before the caller prints its ending). `failed` either
// returns, and the next entry follows, or throws and ends the run.
void install_entries(const client::RezoClient& client, const std::vector<Json>& entries, const Opts& opts,
                     const std::optional<core::crypto::RegistryKey>& key, Json& installed, Json& records,
                     hints::Hints& hints, const Installed& done, const Failed& failed) {
  // The signature checks are started with the whole entry list and key before the first
  // install_one.
  InstallRun run;
  run.signatures().start(entries, key);
  for (const auto& entry : entries) {
    try {
      done(entry, install_one(client, run, entry, installed, records, opts, key, hints));
    } catch (const std::exception& ex) {
      failed(entry, as_error(ex));
    }
  }
}

}  // namespace

// A util::Error is returned with its chain; any other exception becomes a new Error holding only
// its what() text.
util::Error as_error(const std::exception& e) {
  if (const auto* err = dynamic_cast<const util::Error*>(&e)) return *err;
  return util::Error(e.what());
}

// A failed request, a non-success status or a missing key_id or public_key all leave fetched
// empty; resolve_registry_key then decides with the base URL.
std::optional<core::crypto::RegistryKey> fetch_registry_key(const client::RezoClient& client) {
  std::optional<core::crypto::RegistryKey> fetched;
  try {
    client::Response r = req::send(client, {Method::Get, "/api/signing-key"});
    auto id = util::string_at(r.body, "key_id");
    auto pub = util::string_at(r.body, "public_key");
    if (req::ok(r.status) && id && pub) fetched = core::crypto::RegistryKey{*id, *pub};
  } catch (const util::Error&) {
    // No answer is no fetched key: a pin still serves.
  }
  return core::crypto::resolve_registry_key(client.base_url(), fetched);
}

void run_install(Json specs, const client::RezoClient& client, const Opts& opts,
                 const std::optional<PreviousVersions>& previous) {
  // Leftovers of an interrupted earlier run are cleared before anything new is resolved.
  core::state::ensure_prefix();
  sweep_interrupted_leftovers();
  // Read once before the loop, so conflict declarers come from the state as it was before this
  // run.
  const Json declared = core::state::load_installed();
  SweepState s;
  client::Response answer;
  for (;;) {
    answer = req::send(client, {Method::Post, "/api/packages/resolve", resolve_request(specs, opts)});
    if (req::ok(answer.status)) break;
    ResolveFailure f = read_failure(answer.body);
    // Only a sweep with previous versions tolerates refusals; a plain install goes straight to
    // unresolved.
    if (previous) {
      Sweep next = sweep_refusal(specs, f, declared, s);
      if (next == Sweep::Retry) continue;
      if (next == Sweep::Done) return;
    }
    unresolved(answer, f, declared, s);
  }

  std::vector<Json> entries = resolved_entries(answer.body);
  auto key = fetch_registry_key(client);
  // Loaded again rather than reusing declared, because the installs below change it.
  Json installed = core::state::load_installed();
  LockBuilder lock(core::state::load_lock());
  // Snapshots for the failure path: when nothing changed, neither file is rewritten.
  const Json installed_before = installed;
  const Json records_before = lock.packages();
  hints::Hints install_hints;
  Json items = Json::array();
  install_entries(
      client, entries, opts, key, installed, lock.packages(), install_hints,
      [&](const Json& entry, const std::string& name) {
        lock.add_entry(read_entry(entry));
        Json item = Json::object();
        item["name"] = name;
        item["version"] = util::member_or(entry, "version");
        item["type"] = util::member_or(entry, "type");
        items.push_back(std::move(item));
      },
      [&](const Json& entry, const util::Error& err) {
        std::string name = util::string_at(entry, "name").value_or("?");
        // An optional entry's failure is printed and skipped, a sweep turns it into a hint and
        // goes on, and a plain install saves what already changed and rethrows, ending the run;
        // err.chain().front() gives the first message of the chain.
        if (util::flag_at(entry, "optional")) {
          std::fprintf(stderr, "skip optional %s: %s\n", output::quoted(name).c_str(),
                       output::quoted(err.chain().front()).c_str());
          std::fflush(stderr);
        } else if (previous) {
          s.failure_hints.push_back(script_failed_hint(name, err.chain().front()));
        } else {
          // Packages already swapped in keep records that match the disk; a
          // run that changed nothing leaves both files as they were.
          if (installed != installed_before || lock.packages() != records_before) save_both(installed, lock);
          throw err;
        }
      });
  // Reached only when every failure was skipped or turned into a hint.
  save_both(installed, lock);

  // Output order: sweep, conflict, failure and install hints, then changelog hints for a sweep.
  hints::Hints all = concat({&s.sweep_hints, &s.conflict_hints, &s.failure_hints, &install_hints});
  if (previous) {
    auto more = changelog_hints(client.base_url(), items, *previous);
    all.insert(all.end(), more.begin(), more.end());
  }
  const std::size_t count = items.size();
  Json data = Json::object();
  data["installed"] = std::move(items);
  data["count"] = count;
  output::emit_summary(std::move(data), std::to_string(count) + " package(s) installed. (run: vorn-wiki pkg list)",
                       std::move(all));
}

// Replays lockfile entries as they stand: no resolve request and no lock rewrite; only the
// installed state is saved, and a failure saves the progress so far before rethrowing.
void run_install(Replay replay, const client::RezoClient& client, const Opts& opts) {
  core::state::ensure_prefix();
  sweep_interrupted_leftovers();
  auto key = fetch_registry_key(client);
  Json installed = core::state::load_installed();
  hints::Hints hs;
  std::size_t replayed = 0;
  install_entries(
      client, replay.entries, opts, key, installed, replay.records, hs,
      [&](const Json&, const std::string&) { ++replayed; },
      [&](const Json&, const util::Error& err) {
        core::state::save_installed(installed);  // entries before it are on disk
        throw err;
      });
  core::state::save_installed(installed);
  Json data = Json::object();
  data["replayed"] = replayed;
  data["from"] = "lockfile";
  output::emit(std::move(data), std::move(hs));
}

void install(const client::RezoClient& client, const InstallArgs& args) {
  // The lock is taken before any state is read or changed.
  core::state::acquire_install_lock();
  Opts opts = Opts::from_args(args);
  Json specs = Json::object();
  if (!args.refs.empty()) {
    for (const auto& ref : args.refs) {
      auto spec = common::parse_slug_spec(ref);
      // A repeated slug keeps the last spec given.
      specs[spec.slug] = spec.version;
    }
  } else {
    Json installed = core::state::load_installed();
    if (installed.is_object()) {
      // An empty installed map has nothing to reinstall, so a note is emitted instead of sending
      // an empty resolve request.
      if (installed.empty()) {
        Json data = Json::object();
        data["installed"] = Json::array();
        data["note"] = "nothing to install";
        output::emit(std::move(data));
        return;
      }
      for (auto it = installed.begin(); it != installed.end(); ++it)
        specs[it.key()] = util::string_at(it.value(), "version").value_or("latest");
    }
  }
  // nullopt marks a plain install: refusals are not swept and no changelog hints are made.
  run_install(std::move(specs), client, opts, std::nullopt);
}

}  // namespace commands::pkg::install
