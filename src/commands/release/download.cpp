/*
 * Chooses the release assets that a download or a verify should touch, then fetches them.
 * select_assets filters the registry's asset listing by platform, by arch and by download origin.
 * download checks every output name and folder before any fetch, then either streams each asset to
 * disk or only hashes it, and compares the computed sha256 with the published one. Nothing
 * matching is reported as unavailable, output::fail is called when a verify-only run has any
 * failed fetch or mismatch, and otherwise output::emit carries the listing's registry hints.
 */
#include "commands/release/assets.hpp"
#include "commands/release/names.hpp"
#include "commands/request.hpp"
#include "core/integrity.hpp"
#include "core/paths.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "output/quote.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace commands::release {

namespace {

// Refuses a target whose folders already on disk lead (through a link)
// outside `out`, or through a link to nothing; nothing is created.
void check_target(const std::filesystem::path& out, const std::filesystem::path& target, const std::string& filename) {
  // place reports where the parent folder lands once existing links are followed; only
  // Kind::inside lets the write go ahead, so a folder linked outside out, or linked to nothing,
  // stops the command with an error that names it.
  const auto place = core::paths::place(out, target.parent_path());
  using Kind = core::paths::Place::Kind;
  switch (place.kind) {
  case Kind::inside:
    return;
  case Kind::dangling_link:
    throw util::Error("refusing to write release asset " + output::quoted(filename) + ": " +
                      output::quoted(place.link.string()) + " is a link whose target does not exist");
  case Kind::outside:
    throw util::Error("refusing to write release asset " + output::quoted(filename) + ": " +
                      core::paths::resolved(target.parent_path()).string() + " is outside " +
                      core::paths::resolved(out).string());
  }
}

}  // namespace

std::vector<SelectedAsset> select_assets(const Json& listing, const std::optional<std::string>& platform,
                                         const std::optional<std::string>& arch) {
  std::vector<SelectedAsset> out;
  if (!listing.is_object()) return out;
  auto list = listing.find("assets");
  if (list == listing.end() || !list->is_array()) return out;
  // The platform filter is normalised lazily, on the first asset, so a bad --platform is refused
  // only when the listing has assets; an empty listing yields no selection instead of an error.
  std::optional<std::string> wanted_platform;
  for (const auto& asset : *list) {
    SelectedAsset s;
    s.platform = util::string_at(asset, "platform").value_or("any");
    s.arch = util::string_at(asset, "arch").value_or("any");
    if (platform) {
      if (!wanted_platform) wanted_platform = normalize_platform(*platform);
      // Example: --platform darwin normalises to macos, so assets stored as macos or as any pass,
      // and an asset stored as linux is skipped.
      if (s.platform != *wanted_platform && s.platform != "any") continue;
    }
    // Arch is compared as typed: --arch amd64 matches only assets stored as amd64, universal or
    // any, and not one stored as x64.
    if (arch && s.arch != *arch && s.arch != "universal" && s.arch != "any") continue;
    s.filename = util::string_at(asset, "filename").value_or("asset");
    // Only a path on the registry's own origin is fetched, so neither a
    // request nor the token goes to another host.
    auto url = util::string_at(asset, "download_url");
    if (!url || !client::is_registry_path(*url)) continue;
    s.url = *url;
    s.sha256 = util::string_at(asset, "sha256").value_or("");
    out.push_back(std::move(s));
  }
  return out;
}

void download(const client::RezoClient& client, const std::string& reference, const std::string& version,
              const std::optional<std::string>& platform, const std::optional<std::string>& arch,
              const std::filesystem::path& out, bool verify_only) {
  auto seg = pkg_seg_owned(reference, "download");
  Json listing =
      req::expect_ok(client, {req::Method::Get, req::path("/api/packages/{}/{}/assets", {seg, req::Seg{version}})});
  auto selected = select_assets(listing, platform, arch);
  if (selected.empty()) {
    auto hint = hints::Hint::warn("NO_ASSETS", "no matching release assets found");
    if (platform)
      hint =
          std::move(hint).with_action("no asset for platform '" + *platform + "'; try without --platform to see all");
    output::unavailable(Json{{"reference", reference}, {"version", version}}, {std::move(hint)});
    return;
  }
  // Every name is judged before the first fetch, so a refusal leaves no file behind.
  std::vector<std::filesystem::path> targets;
  if (!verify_only)
    for (const auto& s : selected) {
      auto pieces = core::paths::pieces_inside(s.filename);
      if (!pieces)
        throw util::Error("refusing to write release asset " + output::quoted(s.filename) +
                          ": its file name is not a relative path inside the output folder");
      // targets[i] stays aligned with selected[i], because the fetch loop below indexes both with
      // the same i.
      targets.push_back(core::paths::join(out, *pieces));
      check_target(out, targets.back(), s.filename);
    }

  bool all_passed = true;
  Json results = Json::array();
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const SelectedAsset& s = selected[i];
    std::filesystem::path target;
    req::Download got;
    if (verify_only) {
      // A verify-only run fetches just the digest, so out is never read and may be empty.
      got = req::digest(client, s.url);
    } else {
      // Judged again: an earlier asset may have made a folder of this path a link.
      target = targets[i];
      check_target(out, target, s.filename);
      got = req::download(client, s.url, target);
    }
    Json r = {{"filename", s.filename}, {"platform", s.platform}, {"arch", s.arch}};
    // A non-2xx asset records its status and marks the run failed, but the loop still goes on to
    // the remaining assets.
    if (!req::ok(got.status)) {
      all_passed = false;
      r["ok"] = false;
      r["http_status"] = got.status;
      results.push_back(std::move(r));
      continue;
    }
    // The computed digest gets a "sha256-" prefix before digest_matches compares it with the
    // published value, and it is reported in that prefixed form.
    std::string computed = "sha256-" + got.sha256;
    bool integrity_ok = core::integrity::digest_matches(s.sha256, computed);
    if (!integrity_ok) all_passed = false;
    if (verify_only) {
      r["integrity_ok"] = integrity_ok;
      r["expected"] = s.sha256;
      r["computed"] = computed;
    } else {
      r["path"] = target.string();
      r["integrity_ok"] = integrity_ok;
    }
    results.push_back(std::move(r));
  }

  Json data = {{"reference", reference}, {"version", version}, {"assets", std::move(results)}};
  // Only verify turns a mismatch into a failure; a plain download still emits success, with
  // integrity_ok false on the affected entries.
  if (verify_only && !all_passed)
    output::fail(std::move(data),
                 {hints::Hint::error("INTEGRITY_MISMATCH", "one or more assets failed sha256 verification")});
  output::emit(std::move(data), hints::catalog::from_success_body_with(listing, std::nullopt));
}

}  // namespace commands::release
