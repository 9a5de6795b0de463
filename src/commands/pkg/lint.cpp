/*
 * Runs a publish's local checks without publishing. With --fix, SKILL.md front matter is repaired
 * first so that the checks see the repaired files. Manifest validation, the pre-publish findings
 * and an advisory visibility lookup are then merged and split into errors and warnings, each also
 * sent as a hint. Stale-range hints are fetched only after the error check.
 */
#include "commands/pkg/lint.hpp"

#include "commands/pkg/local.hpp"
#include "commands/pkg/publish.hpp"
#include "commands/request.hpp"
#include "core/lint/frontmatter.hpp"
#include "core/lint/prepublish.hpp"
#include "core/lint/text_helpers.hpp"
#include "core/manifest.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace commands::pkg::local {

namespace fs = std::filesystem;
using req::Method;

namespace {

// Returns the rewritten files as paths relative to `dir` with forward slashes; files with nothing
// to repair are skipped.
std::vector<std::string> fix_skill_files(const fs::path& dir) {
  std::vector<std::string> fixed;
  for (const auto& path : core::lint::skill_md_files(dir)) {
    // Unreadable (a FIFO or a device included) or not text: nothing to repair.
    auto text = util::try_inspect_text(path);
    if (!text) continue;
    auto repaired = core::lint::fix_frontmatter(*text);
    if (!repaired) continue;
    try {
      util::write_file_atomic(path, *repaired);
    } catch (util::Error& e) {
      // The error gains the file's path; files rewritten before it stay rewritten.
      throw e.context("writing " + path.string());
    }
    fs::path rel = path.lexically_relative(dir);
    // For example, dir /p and /p/skills/a/SKILL.md give "skills/a/SKILL.md"; an empty result or
    // one that climbs out with ".." falls back to the full path.
    fixed.push_back(rel.empty() || *rel.begin() == ".." ? path.string() : rel.generic_string());
  }
  return fixed;
}

// The page record's visibility against the licence tag; advisory, so any
// failure of the lookup leaves nothing.
core::lint::Findings visibility_findings(const ClientSource& client, const core::manifest::Manifest& manifest) {
  auto slug = manifest.slug();
  if (!slug) return {};
  // "org" takes precedence over "owner"; for example, org "vorn" and slug "x" give the reference
  // "vorn/x".
  auto owner = manifest.str_field("org");
  if (!owner) owner = manifest.str_field("owner");
  const std::string reference = owner ? *owner + "/" + *slug : *slug;
  try {
    auto reply = req::send(client(), {Method::Get, req::path("/api/pages/{}", {req::Ref{reference}})});
    if (!req::ok(reply.status)) return {};
    return core::lint::license_visibility_finding(manifest, reply.body);
  } catch (const util::Error&) {
    return {};
  }
}

// Wraps the strings in a JSON array for the output fields.
Json texts(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}

}  // namespace

void lint(const ClientSource& client, const LintArgs& args) {
  const fs::path dir = cwd();
  const auto manifest = core::manifest::Manifest::read_from(dir);
  // Runs before validation so that the checks below read the repaired files.
  const std::vector<std::string> fixed = args.fix ? fix_skill_files(dir) : std::vector<std::string>{};

  std::vector<std::string> errors = core::manifest::validate_local(manifest, dir);
  auto findings = core::lint::run_pre_publish(dir, manifest);
  for (auto& f : visibility_findings(client, manifest)) findings.push_back(std::move(f));
  std::vector<std::string> warnings;
  // Every finding that is not a warning joins the manifest problems as an error.
  for (auto& f : findings) (f.is_warning() ? warnings : errors).push_back(std::move(f.message));

  hints::Hints hs;
  if (!fixed.empty())
    hs.push_back(hints::Hint::info("FRONTMATTER_FIXED",
                                   "rewrote SKILL.md frontmatter in " + std::to_string(fixed.size()) +
                                       " file(s) as `>-` block scalars (text preserved): " + util::join(fixed, ", ")));
  for (const auto& e : errors) hs.push_back(hints::Hint::error("LINT", e));
  for (const auto& w : warnings) hs.push_back(hints::Hint::warn("LINT", w));

  Json data = Json::object();
  data["errors"] = texts(errors);
  data["warnings"] = texts(warnings);
  data["fixed"] = texts(fixed);
  // The stale-range lookup below comes after this check, so its hints go only with a run that has
  // no errors.
  if (!errors.empty()) output::fail(std::move(data), std::move(hs));
  for (auto& h : publish::stale_range_hints(client(), manifest.json)) hs.push_back(std::move(h));
  output::emit(std::move(data), std::move(hs));
}

}  // namespace commands::pkg::local
