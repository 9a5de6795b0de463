#pragma once
// `pkg publish` (validate, lint gate, version probe, pack, streamed upload,
// success report) and the advisories it attaches.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"
#include "core/lint/finding.hpp"
#include "core/manifest.hpp"
#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::pkg::publish {

/// Publishes the package in the current directory. Ends the process itself
/// (success report, validation / lint / refused-upload failures); throws
/// util::Error for the other failures. The temporary tarball lives in a
/// fresh private folder that is removed on every way out.
void run(const client::RezoClient& client, const PublishArgs& args);

/// The pre-publish findings publish gates on, in their order.
core::lint::Findings lint_findings(const std::filesystem::path& dir, const core::manifest::Manifest& manifest);

/// The gate over the findings: their warning messages in `warnings`, and
/// the failure envelope ({"stage": "lint", "errors"}, LINT hints, SKIP_LINT)
/// when a blocking finding stops the publish (never with skip_lint, which
/// drops blocking findings altogether).
std::optional<std::pair<Json, hints::Hints>> lint_gate(const core::lint::Findings& findings, bool skip_lint,
                                                       std::vector<std::string>& warnings);

/// STALE_RANGE warnings for owner-qualified dependencies whose range
/// excludes the registry's current latest. Never fails.
hints::Hints stale_range_hints(const client::RezoClient& client, const Json& manifest);

/// PROSE_STYLE warnings from `prose-lint --json` over README.md and SKILL.md;
/// none when the program cannot be started. Never fails.
hints::Hints prose_advisory(const std::filesystem::path& dir);

/// MEDIA_EXCLUDED for the media kept out of the tarball; none when empty.
std::optional<hints::Hint> media_excluded_hint(const std::filesystem::path& dir, const std::vector<std::string>& media);

/// Removes every hint whose code is exactly SKILL_LAYOUT.
void drop_skill_layout_hints(hints::Hints& list);

/// The owner a publish answer names (owner, name's prefix, url's first
/// segment when it is not the slug), else --org, else none.
std::optional<std::string> published_owner(const Json& body, const std::string& slug,
                                           const std::optional<std::string>& org);

/// Everything the success report needs from the upload stage.
struct Published {
  Json body;
  std::string slug, version, integrity;
  std::vector<std::string> shipped, dev_skills, publish_skills;
  std::vector<std::string> warnings;
  std::optional<hints::Hint> media;
  bool first_publish = true;
  std::optional<std::string> org;
  Json manifest;
  std::filesystem::path dir;
};

/// The success data and hints, in their fixed order (performs the
/// stale-range lookups and runs prose-lint).
std::pair<Json, hints::Hints> success_report(const client::RezoClient& client, const Published& p);

}  // namespace commands::pkg::publish
