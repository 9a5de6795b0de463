/*
 * Implements pkg publish and the helpers that shape its report. run checks authentication, reads
 * the manifest from the current directory and applies command-line overrides. It then passes three
 * gates in order: local validation, the lint gate and a version probe against the registry. Next
 * it builds the tarball in a private temporary folder, hashes it and uploads it with the manifest
 * as a multipart form. Finally it reports the server's refusal or builds a success report, whose
 * advisory hints come from the server body, the manifest, per-dependency registry lookups and an
 * optional external prose linter.
 */
#include "commands/pkg/publish.hpp"

#include <cmath>
#include <limits>
#include <system_error>

#include "commands/pkg/build.hpp"
#include "commands/pkg/local.hpp"
#include "commands/request.hpp"
#include "core/integrity.hpp"
#include "core/lint/prepublish.hpp"
#include "core/semver.hpp"
#include "core/tarball.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace commands::pkg::publish {

namespace fs = std::filesystem;
using req::Method;

namespace {

const char* const k_not_authenticated =
    "not authenticated: inside an Vorn container the token is read from /var/run/vorn/api-key automatically; "
    "otherwise run `vorn-wiki auth token --set <TOKEN>`";

// True only when the key exists and holds an array with at least one element; a missing key, a
// non-array or [] all give false.
bool nonempty_array(const Json& object, const char* key) {
  const Json* m = util::member(object, key);
  return m && m->is_array() && !m->empty();
}

// Counts paths that are exactly SKILL.md or end in /SKILL.md: "a/SKILL.md" counts, "xSKILL.md"
// does not.
std::size_t skill_count(const std::vector<std::string>& paths) {
  std::size_t n = 0;
  for (const auto& p : paths)
    if (p == "SKILL.md" || (p.size() > 9 && p.compare(p.size() - 9, 9, "/SKILL.md") == 0)) ++n;
  return n;
}

// Looks for "hero" in the body's "error" string or in any string of its "errors" array; any other
// shape gives false.
bool mentions_hero(const Json& body) {
  if (!body.is_object()) return false;
  if (auto e = util::string_at(body, "error"); e && e->find("hero") != std::string::npos) return true;
  if (body.contains("errors") && body["errors"].is_array())
    for (const auto& e : body["errors"])
      if (e.is_string() && e.get<std::string>().find("hero") != std::string::npos) return true;
  return false;
}

// The newest published version for `platform`, when the probe answers.
struct Probe {
  // Stays true unless the probe succeeds and returns a non-empty versions list.
  bool first_publish = true;
  std::optional<std::string> newest;
};

Probe probe_versions(const client::RezoClient& client, const std::string& slug, const std::string& platform,
                     const std::optional<std::string>& org) {
  Probe out;
  client::Response reply;
  try {
    reply = req::send(client, {Method::Get, req::path("/api/packages/{}/versions", {req::Seg{slug}}) +
                                                req::Query().add("org", org).str()});
  } catch (const util::Error&) {
    return out;  // advisory: a probe that cannot be made decides nothing
  }
  // A failed status or an empty list leaves the defaults: a first publish with no newest version.
  if (!req::ok(reply.status) || !nonempty_array(reply.body, "versions")) return out;
  out.first_publish = false;
  for (const auto& v : reply.body["versions"]) {
    // Entries without a platform count as "any", and platforms compare lowercased. Example: for
    // platform "linux", {1.2.0, "Linux"} matches, while {1.10.0, no platform} counts as "any" and
    // is skipped, so newest is 1.2.0.
    std::string p = util::to_lower(util::string_at(v, "platform").value_or("any"));
    auto version = util::string_at(v, "version");
    if (p != platform || !version) continue;
    if (!out.newest || core::semver::cmp(*version, *out.newest) > 0) out.newest = *version;
  }
  return out;
}

}  // namespace

core::lint::Findings lint_findings(const fs::path& dir, const core::manifest::Manifest& manifest) {
  return core::lint::run_pre_publish(dir, manifest);
}

// Splits findings into warnings, appended to the caller's list, and blocking ones. Returns the
// failure payload only when something blocks and --skip-lint is off. With --skip-lint the blocking
// messages go into neither list, while the warnings still reach the success report.
std::optional<std::pair<Json, hints::Hints>> lint_gate(const core::lint::Findings& findings, bool skip_lint,
                                                       std::vector<std::string>& warnings) {
  std::vector<std::string> blocking;
  for (const auto& f : findings) (f.is_warning() ? warnings : blocking).push_back(f.message);
  if (blocking.empty() || skip_lint) return std::nullopt;
  hints::Hints hs;
  for (const auto& m : blocking) hs.push_back(hints::Hint::error("LINT", m));
  for (const auto& m : warnings) hs.push_back(hints::Hint::warn("LINT", m));
  hs.push_back(hints::Hint::info("SKIP_LINT", "re-run with --skip-lint to bypass the soft checks (the server still "
                                              "enforces type/slug/version/description/deps and a hero)")
                   .with_cmd("vorn-wiki pkg publish --skip-lint"));
  Json data = Json::object();
  data["stage"] = "lint";
  data["errors"] = blocking;
  return std::make_pair(std::move(data), std::move(hs));
}

void run(const client::RezoClient& client, const PublishArgs& args) {
  // Checked before anything is read, so an unauthenticated run touches no files.
  if (!client.token()) throw util::Error(k_not_authenticated);
  const fs::path dir = local::cwd();
  auto manifest = core::manifest::Manifest::read_from(dir);

  // Overrides are written into the manifest before validation and linting, so those checks and the
  // uploaded manifest all see the overridden values.
  if (args.version) manifest.set_str("version", *args.version);
  if (args.private_ && args.public_) throw util::Error("--private and --public are mutually exclusive");
  if (args.private_) manifest.set_str("visibility", "private");
  if (args.public_) manifest.set_str("visibility", "public");
  if (args.org) manifest.set_str("org", *args.org);
  if (args.tag) manifest.set_str("tag", *args.tag);

  // fail_validation does not return, so the steps below run only for a manifest that passed the
  // local checks.
  if (auto problems = core::manifest::validate_local(manifest, dir); !problems.empty())
    local::fail_validation(problems);

  std::vector<std::string> warnings;
  if (auto stop = lint_gate(lint_findings(dir, manifest), args.skip_lint, warnings))
    output::fail(std::move(stop->first), std::move(stop->second));

  const std::string slug = manifest.slug().value_or("");
  const std::string version = manifest.version().value_or("");
  // Lowercased to match probe_versions, which lowercases the registry's values; a manifest without
  // a platform publishes as "any".
  const std::string platform = util::to_lower(manifest.str_field("platform").value_or("any"));

  Probe probe = probe_versions(client, slug, platform, args.org);
  // Only a strictly older version is refused. Publishing 1.2.0 when 1.3.0 exists for the same
  // platform stops here, while 1.3.0 itself is left for the server to judge. Versions on other
  // platforms never block.
  if (probe.newest && core::semver::cmp(version, *probe.newest) < 0)
    throw util::Error("refusing to publish " + slug + "@" + version + " (" + platform + "): newer " + platform +
                      " version " + *probe.newest +
                      " is already published. Use `vorn-wiki pkg version <bump>` to pick a newer version.");

  // The tarball lives in a folder only this process can enter, gone on every way out.
  std::optional<build::PrivateDir> work(std::in_place, "vorn-wiki-publish-");
  // On disk the file is always package.tgz inside the private folder; the upload name
  // <slug>-<version>.tgz is set separately on the form.
  const fs::path tgz = work->path() / "package.tgz";
  auto built = core::tarball::build_tarball(dir, slug, version, manifest, tgz,
                                            {args.include_media, probe.first_publish && !args.include_media});
  auto media = media_excluded_hint(dir, built.split.excluded_media);
  std::error_code size_error;
  // Refuses only when the size was read and is zero; a size lookup error lets the publish go on.
  if (fs::file_size(tgz, size_error) == 0 && !size_error)
    throw util::Error("refusing to publish: the built tarball is empty. Check your files list / .vornignore.");
  // Hashed before the upload and before the folder is removed; the value is reported as sha256 on
  // success.
  const std::string integrity = core::integrity::sha256_file(tgz);

  req::Multipart form;
  form.text("manifest", manifest.to_json_string());
  form.file("tarball", slug + "-" + version + ".tgz", tgz, "application/gzip");
  if (args.tag) form.text("tag", *args.tag);
  if (args.allow_fork) form.text("allow_fork", "true");
  if (args.allow_secret) form.text("allow_secret", "true");
  auto reply = req::send_form(client, req::path("/api/packages/{}/publish", {req::Seg{slug}}), form);
  // Removes the private folder as soon as the upload returns, before any reporting.
  work.reset();

  if (!req::ok(reply.status)) {
    hints::Hints hs;
    // The tailored hint is added only when three things hold: the refusal mentions a hero, the
    // server sent no hints of its own, and the manifest does declare a hero.
    if (mentions_hero(reply.body) && !nonempty_array(reply.body, "hints") && manifest.json.is_object() &&
        manifest.json.contains("hero"))
      hs.push_back(hints::Hint::error("HERO_REJECTED", "you supplied a hero but the registry rejected it (its 'a "
                                                       "hero is required' message is misleading here)")
                       .with_action("most common causes: the billboard headline/subhead is too short (need at least "
                                    "4 characters each), or the screenshot file is not in the published tarball - "
                                    "check both")
                       .with_cmd("vorn-wiki pkg lint"));
    output::emit_error_with(reply.status, reply.body, std::move(hs));
  }

  Published p;
  p.body = std::move(reply.body);
  p.slug = slug;
  p.version = version;
  p.integrity = integrity;
  p.shipped = std::move(built.split.shipped);
  p.dev_skills = std::move(built.split.dev_skills);
  p.publish_skills = std::move(built.split.publish_skills);
  p.warnings = std::move(warnings);
  p.media = std::move(media);
  p.first_publish = probe.first_publish;
  p.org = args.org;
  p.manifest = manifest.json;
  p.dir = dir;
  auto [data, hs] = success_report(client, p);
  output::emit(std::move(data), std::move(hs));
}

std::optional<std::string> published_owner(const Json& body, const std::string& slug,
                                           const std::optional<std::string>& org) {
  // Owner resolution order: the body's "owner", then the part of "name" before its first "/", then
  // the first path segment of "url", then --org.
  if (auto owner = util::string_at(body, "owner")) return owner;
  if (auto name = util::string_at(body, "name"); name && name->find('/') != std::string::npos)
    return name->substr(0, name->find('/'));
  if (auto url = util::string_at(body, "url")) {
    // Leading slashes are skipped, so url "/alice/tool/" with slug "tool" gives "alice". A segment
    // equal to the slug, or an empty url, falls through to org.
    std::string rest = url->substr(std::min(url->find_first_not_of('/'), url->size()));
    std::string first = rest.substr(0, rest.find('/'));
    if (!first.empty() && first != slug) return first;
  }
  return org;
}

std::pair<Json, hints::Hints> success_report(const client::RezoClient& client, const Published& p) {
  const auto owner = published_owner(p.body, p.slug, p.org);
  // With no owner found, the page reference is the bare slug.
  const std::string page_ref = owner ? *owner + "/" + p.slug : p.slug;
  const std::string type = util::string_at(p.manifest, "type").value_or("");

  // Hints start from the server's success body, then gain local ones in a fixed order, which is
  // also their order in the output.
  hints::Hints hs = hints::catalog::from_success_body_with(p.body, std::nullopt);
  for (const auto& w : p.warnings) hs.push_back(hints::Hint::warn("LINT", w));
  if (p.media) hs.push_back(*p.media);
  // Makes one extra registry request per qualifying dependency, as decided in stale_range_hints.
  for (auto& h : stale_range_hints(client, p.manifest)) hs.push_back(std::move(h));
  if (owner)
    if (auto h = hints::catalog::ownership_context(*owner, p.slug, p.first_publish, p.org.has_value()))
      hs.push_back(std::move(*h));
  if (auto h = hints::catalog::app_skill_location(p.slug, type, p.first_publish)) hs.push_back(std::move(*h));
  if (nonempty_array(p.manifest, "assets"))
    hs.push_back(hints::Hint::info("RELEASE_ASSETS_NOT_UPLOADED",
                                   "this manifest declares release assets, but this build does not auto-upload them "
                                   "on publish")
                     .with_cmd("vorn-wiki release upload " + page_ref + " " + p.version + " <file> --platform <p>"));
  hs.push_back(hints::Hint::info("PUBLISH_LAYERS",
                                 "published the package layer (the install payload: manifest + scripts + bundled "
                                 "skills). The page git repo (Files tab) is a SEPARATE layer and is not synced by "
                                 "publish.")
                   .with_action("host source by pushing files into the page repo (never a source tarball); ship "
                                "downloadable per-platform binaries with `vorn-wiki release upload <ref> <ver> <file> "
                                "--platform <os>`"));
  if (nonempty_array(p.manifest, "discovery_triggers")) {
    std::string link;
    // Trailing slashes are stripped so that appending "/discover" does not double them. Without a
    // url, the link is built from the client's base URL and the page reference.
    if (auto url = util::string_at(p.body, "url")) {
      link = *url;
      while (!link.empty() && link.back() == '/') link.pop_back();
    } else {
      link = client.base_url() + "/" + page_ref;
    }
    hs.push_back(hints::Hint::info("DISCOVER_TAB", "verify discovery ranking: the Discover tab self-tests each "
                                                   "sample_prompt against live search (rank + competitors). Open " +
                                                       link + "/discover"));
  }
  if (auto h = hints::catalog::skill_layout(skill_count(p.shipped), skill_count(p.dev_skills),
                                            skill_count(p.publish_skills), page_ref)) {
    // The local layout hint replaces any SKILL_LAYOUT hint that came from the server's body, so at
    // most one is shown.
    drop_skill_layout_hints(hs);
    hs.push_back(std::move(*h));
  }
  if (auto h = hints::catalog::declare_deps(p.manifest, type)) hs.push_back(std::move(*h));
  for (auto& h : prose_advisory(p.dir)) hs.push_back(std::move(h));

  Json data = Json::object();
  // Keys missing from the body, or a non-object body, come out as JSON null rather than being
  // omitted.
  auto copy = [&](const char* key) { return p.body.is_object() && p.body.contains(key) ? p.body[key] : Json(nullptr); };
  data["published"] = page_ref;
  data["version"] = p.version;
  data["sha256"] = p.integrity;
  data["visibility"] = copy("visibility");
  data["url"] = copy("url");
  data["install"] = copy("install");
  return {std::move(data), std::move(hs)};
}

hints::Hints stale_range_hints(const client::RezoClient& client, const Json& manifest) {
  hints::Hints out;
  if (!manifest.is_object() || !manifest.contains("dependencies") || !manifest["dependencies"].is_object()) return out;
  for (const auto& [key, value] : manifest["dependencies"].items()) {
    if (!value.is_string()) continue;
    const std::string range = util::trim(value.get<std::string>());
    // Skips non-string values, blank ranges, "latest", "*" and keys without a "/". A failed lookup
    // is skipped too, so an unreachable registry adds no warning.
    if (range.empty() || range == "latest" || range == "*" || key.find('/') == std::string::npos) continue;
    client::Response reply;
    try {
      reply = req::send(client, {Method::Get, req::path("/api/packages/{}/manifest", {req::Ref{key}})});
    } catch (const util::Error&) {
      continue;
    }
    auto latest = req::ok(reply.status) ? util::string_at(reply.body, "version") : std::nullopt;
    // Warns only on a definite no. For example, range "^1.2.0" with latest 2.0.0 warns and
    // suggests ^2.0.0; any other range_includes result stays silent, as does a refused lookup.
    if (!latest || core::semver::range_includes(range, *latest) != core::semver::RangeResult::no) continue;
    out.push_back(hints::Hint::warn("STALE_RANGE", "dependencies[" + key + "] = " + range +
                                                       " excludes its current latest " + *latest +
                                                       " -- one stale range like this stalls every container's "
                                                       "update sweep on a dependency conflict")
                      .with_action("widen or bump the range (e.g. ^" + *latest +
                                   ") before this publish becomes the fleet's problem"));
  }
  return out;
}

hints::Hints prose_advisory(const fs::path& dir) {
  hints::Hints out;
  for (const char* name : {"README.md", "SKILL.md"}) {
    const fs::path file = dir / name;
    std::error_code ec;
    (void)fs::status(file, ec);
    // A file whose status lookup reports an error, such as an absent README.md, is skipped.
    if (ec) continue;
    util::ProcessResult r;
    try {
      r = util::run_process({"prose-lint", "--json", file.string()});
    } catch (const util::Error&) {
      return {};  // no prose linter here: the advisory is simply absent
    }
    auto report = util::try_parse_json(r.out);
    if (!report) continue;
    // Reads data.counts.<key> from the linter's JSON; any missing level or non-unsigned value
    // counts as 0.
    auto count = [&](const char* key) -> unsigned long long {
      const Json* at = &*report;
      for (const char* k : {"data", "counts", key}) {
        if (!at->is_object() || !at->contains(k)) return 0;
        at = &(*at)[k];
      }
      return util::as_unsigned(*at).value_or(0);
    };
    const auto em = count("error"), tells = count("warn"), filler = count("info");
    if (em == 0 && tells == 0 && filler == 0) continue;
    std::vector<std::string> parts;
    // Example: counts error 1, warn 2, info 0 give "README.md: 1 em-dash, 2 AI-tells", followed by
    // the advice.
    if (em > 0) parts.push_back(std::to_string(em) + " em-dash" + (em == 1 ? "" : "es"));
    if (tells > 0) parts.push_back(std::to_string(tells) + " AI-tell" + (tells == 1 ? "" : "s"));
    if (filler > 0) parts.push_back(std::to_string(filler) + " filler");
    out.push_back(hints::Hint::warn("PROSE_STYLE", std::string(name) + ": " + util::join(parts, ", ") +
                                                       ". This reads AI-written; rewrite per the prose-style skill "
                                                       "(no em-dashes, no AI-tells). See line:col with the command "
                                                       "below.")
                      .with_cmd(std::string("prose-lint ") + name));
  }
  return out;
}

std::optional<hints::Hint> media_excluded_hint(const fs::path& dir, const std::vector<std::string>& media) {
  if (media.empty()) return std::nullopt;
  std::uint64_t total = 0;
  for (const auto& rel : media) {
    std::error_code ec;
    auto size = fs::file_size(dir / rel, ec);
    if (!ec) total += size;
  }
  // Files whose size cannot be read are left out of the total. The sum is rounded to whole KB, so
  // 1536 bytes gives 2.
  const double kb = std::round(static_cast<double>(total) / 1024.0);
  // Clamps values at or beyond the top of the uint64 range before casting, so the conversion from
  // double stays defined.
  const std::uint64_t shown =
      kb >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(kb);
  return hints::Hint::info("MEDIA_EXCLUDED", "kept " + std::to_string(media.size()) + " page-asset media file(s) (" +
                                                 std::to_string(shown) +
                                                 " KB) out of the tarball: " + util::join(media, ", "))
      .with_action("hero/screenshots/videos are page assets served from the page, not install payload; pass "
                   "--include-media if a package genuinely needs one at runtime");
}

void drop_skill_layout_hints(hints::Hints& list) {
  // Matches on the hint code alone, removing every SKILL_LAYOUT entry in the list.
  std::erase_if(list, [](const hints::Hint& h) { return h.code == "SKILL_LAYOUT"; });
}

}  // namespace commands::pkg::publish
