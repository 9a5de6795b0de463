/*
 * Implements `page hero`. --clear posts a null path, any billboard option posts headline, subhead,
 * screenshot and accent, --image posts an image path, and with none of these the current hero is
 * read. A screenshot or image value that names an existing relative local file is first uploaded
 * into the page repository as screenshots/hero.<ext>. The value sent is then that repository path.
 * On a read, req::not_deployed tells a 404 meaning "no hero yet" from a 404 meaning the endpoint
 * itself is missing.
 */
#include <sys/stat.h>

#include <filesystem>

#include "commands/page/page.hpp"
#include "commands/repo/repo.hpp"
#include "commands/request.hpp"
#include "core/unicode_case.hpp"
#include "hints/error_map.hpp"
#include "output/output.hpp"
#include "util/error.hpp"

namespace commands::page {

namespace {

using req::Method;

void show(const client::RezoClient& client, const Hero& a, const std::string& target) {
  client::Response reply = req::send(client, {Method::Get, target});
  // When not_deployed classifies the 404 as a missing endpoint, control falls through to finish.
  // Its unavailable ending then reports the endpoint together with a hint.
  if (reply.status == 404 && !req::not_deployed(req::NotDeployed::Uncoded404, reply)) {
    // A coded 404 (no hero yet) is an answer, not a failure.
    output::unavailable(Json{{"reference", a.reference}, {"hero", nullptr}},
                        hints::error_map::from_response(reply.status, reply.body));
    return;
  }
  req::finish(std::move(reply),
              req::Ending().unavailable(req::Unavailable{
                  Json{{"endpoint", target}},
                  req::not_deployed_hint("the hero meta/freshness endpoint (GET /api/pages/:owner/:slug/hero) is not "
                                         "live yet",
                                         "set a hero with --headline/--subhead/--screenshot (or --clear); the "
                                         "freshness check lights up when the endpoint ships")}));
}

}  // namespace

std::string hero_asset_path(const std::string& local_path) {
  // Only the file name: a dot in a folder name is no extension.
  std::string name = std::filesystem::path(local_path).filename().string();
  // rfind takes the last dot, so "shot.final.PNG" gives "PNG", lowered to "png". A trailing dot,
  // as in "shot.", leaves an empty extension, which also falls back to png.
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (ext.empty()) ext = "png";
  return "screenshots/hero." + core::unicode_case::to_lower(ext);
}

std::string maybe_push_asset(const client::RezoClient& client, const std::string& reference, const std::string& path) {
  // A leading slash returns the path unchanged without touching the disk.
  if (!path.empty() && path[0] == '/') return path;
  struct stat st {};
  // A path that stat cannot resolve is treated as already being a repository path and is sent as
  // given.
  if (::stat(path.c_str(), &st) != 0) return path;
  std::string repo_path = hero_asset_path(path);
  client::Response reply = repo::upload_files(client, reference, {repo::UploadFile{repo_path, path}}, "Set hero asset");
  // A refused upload is reported with its HTTP status. The message also includes the body's
  // "error" text, but only when the body is an object whose "error" is a string; otherwise the
  // text after the colon is empty.
  if (!req::ok(reply.status)) {
    std::string error;
    if (reply.body.is_object())
      if (auto it = reply.body.find("error"); it != reply.body.end() && it->is_string()) error = it->get<std::string>();
    throw util::Error("auto-push of " + path + " failed (HTTP " + std::to_string(reply.status) + "): " + error);
  }
  return repo_path;
}

void hero(const client::RezoClient& client, const Hero& a) {
  if (a.image && !a.image->empty() && (*a.image)[0] == '/') {
    output::fail(Json{{"image", *a.image}},
                 {hints::Hint::error("IMAGE_IS_LOCAL_PATH",
                                     "--image takes a page-repo path (e.g. docs/hero.png), not a local filesystem path")
                      .with_action("push the file into the page repo first, then reference it by its repo path")
                      .with_cmd("vorn-wiki repo push " + a.reference +
                                " --files <local-file> -m \"new hero\" && vorn-wiki page hero " + a.reference +
                                " --image <repo-path>")});
  }
  std::string target = req::path("/api/pages/{}/hero", {req::Ref{a.reference}});
  // The branches are tested in this order, so --clear outranks every other option and any
  // billboard option outranks --image.
  if (a.clear) {
    req::call(client, {Method::Post, target, req::Body().set("path", nullptr)});
  } else if (a.headline || a.subhead || a.screenshot) {
    std::optional<std::string> screenshot;
    if (a.screenshot) screenshot = maybe_push_asset(client, a.reference, *a.screenshot);
    req::call(client, {Method::Post, target,
                       req::Body()
                           .or_null("headline", a.headline)
                           .or_null("subhead", a.subhead)
                           .or_null("screenshot", screenshot)
                           .opt("accent", a.accent)});
  } else if (a.image) {
    req::call(client, {Method::Post, target, req::Body().set("path", maybe_push_asset(client, a.reference, *a.image))});
  } else {
    show(client, a, target);
  }
}

}  // namespace commands::page
