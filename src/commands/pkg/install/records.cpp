/*
 * Shapes the JSON exchanged with the registry's resolve step and the two records an install keeps
 * per package. resolve_request builds the outgoing body. resolved_entries and read_entry turn an
 * accepted answer into Entry values, and read_failure collects the reasons from a refused one. For
 * each installed Entry, installed_record and lock_record build the per-package records.
 * LockBuilder starts from the former lock, merges in entries and lock records, and finish emits
 * the next lock document.
 */
#include "commands/pkg/install/records.hpp"

namespace commands::pkg::install {

namespace {

Json owner_json(const Entry& e) {
  // A missing owner becomes JSON null rather than a missing key, so both records always carry an
  // owner key.
  return e.owner ? Json(*e.owner) : Json(nullptr);
}

}  // namespace

Json resolve_request(const Json& specs, const Opts& opts) {
  Json body = Json::object();
  body["packages"] = specs;
  body["platform"] = opts.platform.value_or("linux");
  if (opts.org) body["org"] = *opts.org;
  // includeDev is only ever sent as true; when dev is off the key is left out rather than sent as
  // false.
  if (opts.dev) body["includeDev"] = true;
  return body;
}

// Example: with no name, owner "x" and slug "led", this gives "x/led"; when name is set, owner and
// slug are ignored.
std::string Entry::package_name() const {
  if (name) return *name;
  if (owner) return *owner + "/" + slug;
  return slug;
}

Entry read_entry(const Json& entry) {
  Entry e;
  // raw is kept even for non-object input, so the lock keeps what was received, while every other
  // field stays at its default.
  e.raw = entry;
  if (!entry.is_object()) return e;
  // The optional fields keep "absent" distinct from "empty"; the others turn a missing or
  // non-string value into an empty string.
  e.name = util::string_at(entry, "name");
  e.slug = util::string_at(entry, "slug").value_or("");
  e.owner = util::string_at(entry, "owner");
  e.version = util::string_at(entry, "version").value_or("");
  e.type = util::string_at(entry, "type").value_or("");
  e.tarball = util::string_at(entry, "tarball").value_or("");
  e.integrity = util::string_at(entry, "integrity").value_or("");
  e.signature = util::string_at(entry, "signature").value_or("");
  e.signing_key_id = util::string_at(entry, "signing_key_id");
  e.needs_sudo = util::flag_at(entry, "needs_sudo");
  // scripts stays nullopt unless the member is an object; a string or array there is ignored.
  if (const Json* scripts = util::member(entry, "scripts"); scripts && scripts->is_object()) e.scripts = *scripts;
  e.dependencies = util::member_or(entry, "dependencies", Json::object());
  e.org_id = util::member_or(entry, "org_id");
  e.org_name = util::member_or(entry, "org_name");
  e.dev = util::flag_at(entry, "dev");
  e.optional = util::flag_at(entry, "optional");
  return e;
}

std::vector<Json> resolved_entries(const Json& answer) {
  if (!answer.is_object()) return {};
  auto it = answer.find("resolved");
  if (it == answer.end() || !it->is_array()) return {};
  // Copies each element, so the returned entries do not refer into answer.
  return std::vector<Json>(it->begin(), it->end());
}

ResolveFailure read_failure(const Json& body) {
  ResolveFailure f;
  if (!body.is_object()) return f;
  // Yields the member only when it is an array; a missing key or another type makes that list
  // empty.
  auto list = [&](const char* key) -> const Json* {
    auto it = body.find(key);
    return it != body.end() && it->is_array() ? &*it : nullptr;
  };
  if (const Json* missing = list("missing"))
    for (const auto& m : *missing)
      if (m.is_string()) f.missing.push_back(m.get<std::string>());
  if (const Json* forbidden = list("forbidden"))
    for (const auto& item : *forbidden)
      if (auto slug = util::string_at(item, "slug")) f.forbidden.push_back(*slug);
  if (const Json* conflicts = list("conflicts")) {
    for (const auto& item : *conflicts) {
      if (!item.is_object()) continue;
      // A conflict object without a slug is still reported, under "?".
      Conflict c{util::string_at(item, "slug").value_or("?"), {}};
      if (auto specs = item.find("allSpecs"); specs != item.end() && specs->is_array())
        for (const auto& s : *specs)
          if (s.is_string()) c.all_specs.push_back(s.get<std::string>());
      f.conflicts.push_back(std::move(c));
    }
  }
  return f;
}

Json installed_record(const Entry& e, const std::string& integrity, const std::string& installed_at,
                      const std::vector<std::string>& delivered_skills) {
  // Unlike the lock record, this one carries installedAt, needs_sudo, org_name and
  // delivered_skills; only the lock record keeps the tarball.
  Json r = Json::object();
  r["version"] = e.version;
  r["type"] = e.type;
  r["owner"] = owner_json(e);
  r["slug"] = e.slug;
  r["dependencies"] = e.dependencies;
  r["needs_sudo"] = e.needs_sudo;
  r["installedAt"] = installed_at;
  r["integrity"] = integrity;
  r["org_id"] = e.org_id;
  r["org_name"] = e.org_name;
  r["dev"] = e.dev;
  r["optional"] = e.optional;
  r["delivered_skills"] = delivered_skills;
  return r;
}

Json lock_record(const Entry& e, const std::string& integrity) {
  Json r = Json::object();
  r["version"] = e.version;
  r["type"] = e.type;
  r["owner"] = owner_json(e);
  r["slug"] = e.slug;
  r["integrity"] = integrity;
  r["dependencies"] = e.dependencies;
  r["tarball"] = e.tarball;
  r["org_id"] = e.org_id;
  r["dev"] = e.dev;
  r["optional"] = e.optional;
  return r;
}

LockBuilder::LockBuilder(const std::optional<Json>& former) {
  // Without a former lock, or when it is not an object, the builder keeps its empty defaults.
  // resolved and order are taken only when they are arrays, but packages is taken whatever its
  // type.
  if (!former || !former->is_object()) return;
  if (auto it = former->find("resolved"); it != former->end() && it->is_array()) resolved_ = *it;
  if (auto it = former->find("order"); it != former->end() && it->is_array()) order_ = *it;
  if (auto it = former->find("packages"); it != former->end()) packages_ = *it;
}

void LockBuilder::add_entry(const Entry& entry) {
  bool replaced = false;
  // The optional name is compared with each element's name string; the first match is overwritten
  // with the raw entry.
  if (entry.name) {
    for (auto& element : resolved_) {
      if (util::string_at(element, "name") == entry.name) {
        element = entry.raw;
        replaced = true;
        break;
      }
    }
  }
  if (!replaced) resolved_.push_back(entry.raw);
  std::string name = entry.package_name();
  bool listed = false;
  // A name already in order, whether from the former lock or an earlier call, keeps its place, so
  // repeated adds append it only once.
  for (const auto& o : order_)
    if (o.is_string() && o.get<std::string>() == name) listed = true;
  if (!listed) order_.push_back(name);
}

void LockBuilder::put_record(const std::string& name, Json record) {
  if (packages_.is_object()) packages_[name] = std::move(record);
}

// Const, so it can be called more than once; generatedAt is the only key not taken from the
// builder.
Json LockBuilder::finish(const std::string& generated_at) const {
  Json lock = Json::object();
  lock["resolved"] = resolved_;
  lock["order"] = order_;
  lock["packages"] = packages_;
  lock["generatedAt"] = generated_at;
  return lock;
}

}  // namespace commands::pkg::install
