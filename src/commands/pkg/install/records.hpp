#pragma once
// The resolve exchange with the registry and the two records the install
// engine keeps: the installed record (.installed.json) and the lock
// document (.lock.json). Pure data shaping; no I/O.
#include <optional>
#include <string>
#include <vector>

#include "commands/pkg/install/options.hpp"
#include "util/json.hpp"

namespace commands::pkg::install {

/// The body of POST /api/packages/resolve: {packages, platform ("linux"
/// when none), org (when given), includeDev (true, when dev is set)}.
Json resolve_request(const Json& specs, const Opts& opts);

/// One entry of the resolve answer, with the client's defaults applied.
struct Entry {
  Json raw;  // the entry exactly as received; kept whole in the lock document
  std::optional<std::string> name;
  std::string slug;
  std::optional<std::string> owner;
  std::string version;
  std::string type;
  std::string tarball;
  std::string integrity;
  std::string signature;
  std::optional<std::string> signing_key_id;
  bool needs_sudo = false;
  std::optional<Json> scripts;  // an object with `install` / `postinstall` paths
  Json dependencies = Json::object();
  Json org_id = nullptr;
  Json org_name = nullptr;
  bool dev = false;
  bool optional = false;

  /// `name`, else "owner/slug", else the slug.
  std::string package_name() const;
};

/// Reads an entry; members missing or of another type take their defaults.
Entry read_entry(const Json& entry);

/// The `resolved` list of a 2xx answer; empty when missing or not a list.
std::vector<Json> resolved_entries(const Json& answer);

struct Conflict {
  std::string slug;                    // "?" when absent
  std::vector<std::string> all_specs;  // the ranges asked for it
};

/// Why the registry could not resolve the set.
struct ResolveFailure {
  std::vector<std::string> missing;
  std::vector<std::string> forbidden;  // slugs
  std::vector<Conflict> conflicts;
};

/// Reads `missing`, `forbidden` and `conflicts` of a refused answer,
/// skipping items of the wrong type.
ResolveFailure read_failure(const Json& body);

/// The installed record, keys in their fixed order; `integrity` is the
/// digest computed from the downloaded tarball.
Json installed_record(const Entry& entry, const std::string& integrity, const std::string& installed_at,
                      const std::vector<std::string>& delivered_skills);

/// The lock record, keys in their fixed order.
Json lock_record(const Entry& entry, const std::string& integrity);

/// The next lock document under construction, carrying forward the former
/// lock's `resolved`, `order` and `packages`.
class LockBuilder {
public:
  explicit LockBuilder(const std::optional<Json>& former);

  /// Records an installed entry: it replaces the `resolved` element whose
  /// `name` equals its own (entries without a name are appended), and its
  /// package name joins `order` when missing.
  void add_entry(const Entry& entry);

  /// Sets the lock record of `name` in place or at the end; a `packages`
  /// that is not an object is left untouched.
  void put_record(const std::string& name, Json record);

  /// The lock records (`packages`), for the pipeline to update in place.
  Json& packages() { return packages_; }

  /// {resolved, order, packages, generatedAt}.
  Json finish(const std::string& generated_at) const;

private:
  Json resolved_ = Json::array();
  Json order_ = Json::array();
  Json packages_ = Json::object();
};

}  // namespace commands::pkg::install
