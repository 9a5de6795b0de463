#pragma once
// Name lookups in the installed state and the resolve request, and the
// hints an update sweep attaches to packages it leaves behind. Pure: no
// files, no registry.
#include <string>
#include <utility>
#include <vector>

#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::pkg::install {

/// The installed name a typed reference means: the reference when it is
/// a key; else, for a reference without "/", the one key whose record's
/// `slug` equals it; else the reference unchanged.
std::string resolve_installed_name(const Json& installed, const std::string& reference);

/// The keys (in state order, `name` itself excluded) whose record's
/// `dependencies` object has `name` as a key.
std::vector<std::string> dependents_of(const Json& installed, const std::string& name);

/// (declarer, range) for every record whose `dependencies` maps `name` to
/// a text, sorted by declarer then range.
std::vector<std::pair<std::string, std::string>> conflict_declarers(const Json& installed, const std::string& name);

/// The request keys a forbidden name refers to: the exact key, else every
/// key (in request order) whose last "/" segment equals the name's.
std::vector<std::string> forbidden_request_keys(const Json& specs, const std::string& forbidden);

/// SCRIPT_FAILED (warn) for a package whose install failed during a sweep;
/// the failure text is cut to 120 characters.
hints::Hint script_failed_hint(const std::string& name, const std::string& failure);

/// STALE_INSTALL (warn) for an installed package the registry no longer
/// resolves, suggesting the "vorn-" name when that is the likely rename.
hints::Hint stale_install_hint(const std::string& name);

}  // namespace commands::pkg::install
