/*
 * Answers name questions against the installed-state object and the resolve request, and builds
 * the two hints a sweep attaches to packages it skips. Each lookup returns an empty list, or the
 * reference unchanged, when the state or request is not a JSON object. Dependency questions read
 * records through dependencies_of, so records without an object-valued "dependencies" never count
 * as dependents or declarers.
 */
#include "commands/pkg/install/lookups.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace commands::pkg::install {

namespace {

// Returns nullptr for a non-object record or for a missing or non-object "dependencies", so
// callers can skip such records with one check.
const Json* dependencies_of(const Json& record) {
  if (!record.is_object()) return nullptr;
  auto it = record.find("dependencies");
  if (it == record.end() || !it->is_object()) return nullptr;
  return &*it;
}

// Returns the text after the last "/", or the whole name when it has none: "acme/tool" and "tool"
// both give "tool".
std::string last_segment(const std::string& name) {
  auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string resolve_installed_name(const Json& installed, const std::string& reference) {
  if (!installed.is_object()) return reference;
  if (installed.contains(reference)) return reference;
  // A reference containing "/" is already a full name, so a missing key is not retried as a slug.
  if (reference.find('/') != std::string::npos) return reference;
  std::vector<std::string> matches;
  for (auto it = installed.begin(); it != installed.end(); ++it)
    if (util::string_at(it.value(), "slug") == reference) matches.push_back(it.key());
  // An ambiguous slug falls back to the reference: two records with slug "tool" give "tool" back
  // unchanged rather than one of them picked arbitrarily.
  return matches.size() == 1 ? matches.front() : reference;
}

std::vector<std::string> dependents_of(const Json& installed, const std::string& name) {
  std::vector<std::string> out;
  if (!installed.is_object()) return out;
  for (auto it = installed.begin(); it != installed.end(); ++it) {
    // A record that lists itself is not counted as its own dependent.
    if (it.key() == name) continue;
    if (const Json* deps = dependencies_of(it.value()); deps && deps->contains(name)) out.push_back(it.key());
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> conflict_declarers(const Json& installed, const std::string& name) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!installed.is_object()) return out;
  for (auto it = installed.begin(); it != installed.end(); ++it) {
    const Json* deps = dependencies_of(it.value());
    if (!deps) continue;
    // Only text ranges are collected; a declarer whose entry for the name is not a string is left
    // out.
    if (auto range = deps->find(name); range != deps->end() && range->is_string())
      out.emplace_back(it.key(), range->get<std::string>());
  }
  // Pairs sort by declarer, then by range, so the result does not depend on state order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> forbidden_request_keys(const Json& specs, const std::string& forbidden) {
  std::vector<std::string> out;
  if (!specs.is_object()) return out;
  // An exact key wins outright. Segment matching runs only without one: forbidden "acme/tool"
  // against keys "x/tool" and "y/tool" returns both.
  if (specs.contains(forbidden)) return {forbidden};
  std::string tail = last_segment(forbidden);
  for (auto it = specs.begin(); it != specs.end(); ++it)
    if (last_segment(it.key()) == tail) out.push_back(it.key());
  return out;
}

hints::Hint script_failed_hint(const std::string& name, const std::string& failure) {
  const std::string own = "/vorn-wiki-cli";
  // A suffix test: only names ending in that segment get the self-update advice instead of the
  // generic retry.
  bool is_own = name.size() >= own.size() && name.compare(name.size() - own.size(), own.size(), own) == 0;
  auto hint = hints::Hint::warn("SCRIPT_FAILED",
                                name + ": install script failed -- skipped (" + util::take_chars(failure, 120) + ")");
  if (is_own)
    return std::move(hint)
        .with_action("the CLI can't overwrite its own running binary via pkg update; update it with self-update "
                     "(atomic rename) instead")
        .with_cmd("vorn-wiki self-update");
  return std::move(hint).with_action(
      "skipped; the rest of the update continued -- re-run its install or check its install.sh");
}

hints::Hint stale_install_hint(const std::string& name) {
  auto slash = name.find('/');
  std::string owner = slash == std::string::npos ? std::string() : name.substr(0, slash);
  std::string slug = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string action;
  // rfind at position 0 is a prefix test. An owner/slug name whose slug lacks the prefix gets a
  // suggested name with the prefix added; a bare name or an already-prefixed slug gets the generic
  // advice.
  if (!owner.empty() && slug.rfind("vorn-", 0) != 0)
    action = "likely renamed (June slug consolidation) -- try reinstalling as " + owner + "/vorn-" + slug +
             ", or search to confirm the current name";
  else
    action = "reinstall under its current name, or search to find it";
  // The suggested search uses the slug alone, without the owner.
  return hints::Hint::warn("STALE_INSTALL", name + " is installed but the registry no longer resolves it -- skipped")
      .with_action(std::move(action))
      .with_cmd("vorn-wiki discover search -q " + slug);
}

}  // namespace commands::pkg::install
