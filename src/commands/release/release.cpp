/*
 * Sends each parsed release subcommand to its request. Page-level calls (create, list, view, edit)
 * go to /api/pages routes keyed by the reference as given. Package-level calls (notes, platform,
 * assets, delete, delete-asset, and also upload and download) first pass through pkg_seg_owned,
 * which refuses an owner-less reference. Local checks, such as missing notes text, an empty edit
 * or a missing --confirm, throw before any request is sent.
 */
#include "commands/release/release.hpp"

#include "commands/release/assets.hpp"
#include "commands/release/names.hpp"
#include "commands/request.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"

namespace commands::release {

namespace {

using req::Method;

std::string release_path(const std::string& reference, const std::string& version) {
  return req::path("/api/pages/{}/releases/{}", {req::Ref{reference}, req::Seg{version}});
}

void notes(const client::RezoClient& client, const Notes& a) {
  std::string text;
  if (a.file) {
    text = util::with_context("reading " + *a.file, [&] { return util::read_text(*a.file); });
  } else if (a.message) {
    text = *a.message;
  } else {
    throw util::Error("provide --message \"...\" or --file notes.md");
  }
  // The owner check runs after the text is obtained, so a missing --message/--file is reported
  // before a bare-slug reference.
  auto seg = pkg_seg_owned(a.reference, "notes");
  req::call(client, {Method::Put, req::path("/api/packages/{}/{}/notes", {seg, req::Seg{a.version}}),
                     req::Body().set("notes", std::move(text))});
}

void platform(const client::RezoClient& client, const Platform& a) {
  auto seg = pkg_seg_owned(a.reference, "platform");
  std::string to = normalize_platform(a.platform);
  // Both values are normalised, so an arch-qualified value such as linux-x64 is refused for the
  // new platform and for --from alike.
  std::string from = normalize_platform(a.from);
  req::call(client, {Method::Put, req::path("/api/packages/{}/{}/platform", {seg, req::Seg{a.version}}),
                     req::Body().set("platform", to).set("from", from)});
}

void edit(const client::RezoClient& client, const Edit& a) {
  req::Body body;
  body.opt("title", a.title);
  std::optional<std::string> changelog = a.changelog;
  if (a.changelog_file) changelog = util::read_text(*a.changelog_file);
  body.opt("changelog", changelog);
  // Only the fields that were given go into the body; when neither a title nor a changelog was
  // set, the command stops before any request.
  if (body.json().empty()) throw util::Error("nothing to edit: pass --title and/or --changelog/--changelog-file");
  // When the registry answers in the way NotDeployed::Uncoded404OrUncoded405 names, the ending
  // reports the release as unavailable, with a hint pointing at `release notes`, instead of as an
  // error.
  req::call(client, {Method::Patch, release_path(a.reference, a.version), std::move(body)},
            req::Ending().unavailable(req::Unavailable{
                Json{{"reference", a.reference}, {"version", a.version}},
                req::not_deployed_hint("general release-edit (PATCH /api/pages/:owner/:slug/releases/:version) is "
                                       "not live on this registry yet",
                                       "edit the changelog with `release notes` or re-tag platform with `release "
                                       "platform`",
                                       "vorn-wiki release notes " + a.reference + " " + a.version + " -m \"...\""),
                req::NotDeployed::Uncoded404OrUncoded405}));
}

void delete_asset(const client::RezoClient& client, const DeleteAsset& a) {
  auto seg = pkg_seg_owned(a.reference, "delete-asset");
  req::call(
      client,
      {Method::Delete, req::path("/api/packages/{}/{}/assets/{}", {seg, req::Seg{a.version}, req::Seg{a.filename}})},
      req::Ending().unavailable(req::Unavailable{
          Json{{"reference", a.reference}, {"version", a.version}, {"filename", a.filename}},
          req::not_deployed_hint("deleting a single release asset has no server endpoint yet",
                                 "re-upload the version's assets, or remove the whole release, until DELETE "
                                 ".../assets/:file ships"),
          req::NotDeployed::Uncoded404Or405}));
}

void remove(const client::RezoClient& client, const Delete& a) {
  // Refused locally when --confirm is absent, so a delete request is never sent without it.
  if (!a.confirm)
    throw util::Error("refusing to delete release " + a.version +
                      ": this unpublishes the whole version (every platform's tarball + assets + tag) and re-points "
                      "'latest'. Re-run with --confirm.");
  auto seg = pkg_seg_owned(a.reference, "delete");
  // --force travels in the query string built by Query().flag rather than in a body.
  req::call(client, {Method::Delete, req::path("/api/packages/{}/releases/{}", {seg, req::Seg{a.version}}) +
                                         req::Query().flag("force", a.force).str()});
}

}  // namespace

void run(const client::RezoClient& client, const ReleaseCommand& cmd) {
  // Download and verify share one routine; verify passes an empty output folder with verify_only
  // set, so nothing is written.
  std::visit(
      util::overloaded{
          [&](const Create& a) {
            // Create, list and view use the page routes and take the reference as given, with no
            // owner check; unset optional fields are left out of the body.
            req::call(client, {Method::Post, req::path("/api/pages/{}/releases", {req::Ref{a.reference}}),
                               req::Body()
                                   .set("version", a.version)
                                   .opt("title", a.title)
                                   .opt("changelog", a.changelog)
                                   .opt("binary_path", a.binary_path)});
          },
          [&](const Upload& a) { upload(client, a); },
          [&](const Download& a) { download(client, a.reference, a.version, a.platform, a.arch, a.out, false); },
          [&](const List& a) {
            req::call(client, {Method::Get, req::path("/api/pages/{}/releases", {req::Ref{a.reference}})});
          },
          [&](const View& a) {
            req::call(client, {Method::Get, release_path(a.reference, a.version)});
          },
          [&](const Assets& a) {
            // Assets goes through the package route, so unlike view it needs an owner-qualified
            // reference.
            auto seg = pkg_seg_owned(a.reference, "assets");
            req::call(client, {Method::Get, req::path("/api/packages/{}/{}/assets", {seg, req::Seg{a.version}})});
          },
          [&](const Notes& a) { notes(client, a); },
          [&](const Platform& a) { platform(client, a); },
          [&](const Verify& a) { download(client, a.reference, a.version, a.platform, a.arch, {}, true); },
          [&](const Edit& a) { edit(client, a); },
          [&](const DeleteAsset& a) { delete_asset(client, a); },
          [&](const Delete& a) { remove(client, a); },
      },
      cmd.sub);
}

}  // namespace commands::release
