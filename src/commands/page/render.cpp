/*
 * Implements `page render`. It checks that the reference has an owner, probes the render route
 * once with req::measure, and on success reports the full render URL with its byte size. On a 404,
 * a second probe of the page's file API tells a route that is not deployed (file readable) from a
 * file that is missing or private (file unreadable). Any other failing status is thrown as an
 * error.
 */
#include "commands/common.hpp"
#include "commands/page/page.hpp"
#include "commands/request.hpp"
#include "output/output.hpp"
#include "util/error.hpp"

namespace commands::page {

void require_owner_qualified(const std::string& reference) {
  // A reference whose split yields no owner is refused before any request is sent.
  if (!common::split_ref(reference).owner)
    throw util::Error("page render needs an owner-qualified page: vorn-wiki page render <owner>/<slug> <file>");
}

void render(const client::RezoClient& client, const Render& a) {
  require_owner_qualified(a.reference);
  std::string route = req::path("/{}/render/{}", {req::Ref{a.reference}, req::RepoPath{a.path}});
  // The rendered page is only counted, never kept.
  req::Measured rendered = req::measure(client, route);
  if (req::ok(rendered.status)) {
    output::emit(Json{
        {"render_url", client.base_url() + route}, {"path", a.path}, {"bytes", rendered.size}, {"status", "live"}});
    return;
  }
  if (rendered.status != 404)
    throw util::Error("render " + a.reference + " " + a.path + " returned HTTP " + std::to_string(rendered.status));

  bool file_readable = false;
  // Only util::Error is caught here; when it is thrown, file_readable stays false.
  try {
    file_readable = req::ok(
        req::measure(client, req::path("/api/pages/{}/files/{}", {req::Ref{a.reference}, req::RepoPath{a.path}}))
            .status);
  } catch (const util::Error&) {
    // Unreachable counts as unreadable: the user hears about the render 404.
  }
  if (file_readable) {
    output::unavailable(
        Json{{"endpoint", route}},
        {req::not_deployed_hint("the no-chrome render route (GET /:owner/:slug/render/:path) is not live on this "
                                "registry yet",
                                "the file is reachable via the wiki UI; the clean render URL lights up when the "
                                "route ships")});
    return;
  }
  output::fail(Json{{"reference", a.reference}, {"path", a.path}, {"http_status", 404}},
               {hints::Hint::warn("RENDER_NOT_FOUND", "render 404: '" + a.path +
                                                          "' was not found, or its source is private and not "
                                                          "readable by you")
                    .with_action("check the path; rendering a private-source page's source files needs read access")});
}

}  // namespace commands::page
