// `page render`: the render URL probed once; a 404 tells a missing route
// from a missing file through the files route.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"
#include "verb_table.hpp"

using testsupport::Reply;
using testsupport::run_cases;
using testsupport::VerbCase;

namespace {

using Args = std::vector<std::string>;

struct PageRender : testsupport::RegistryTest {};

// Each case runs `page render <reference> <path>` and is answered with 200 and a body of `bytes`
// 'x' characters. The envelope reports the registry URL plus the route, the path as typed, the
// body length and "live". The rows show how the route is encoded: spaces become %20, a slug's
// inner slash becomes %2F, and repeated or trailing slashes in the file path are kept as given.
TEST_F(PageRender, LiveRouteReportsUrlAndSize) {
  auto live = [&](const std::string& reference, const std::string& path, const std::string& route, std::size_t bytes) {
    return VerbCase{{reference, path}, "GET", route}
        .answers(Reply::text(200, std::string(bytes, 'x'), "text/html"))
        .prints({{"status", "ok"},
                 {"data", {{"render_url", reg.url() + route}, {"path", path}, {"bytes", bytes}, {"status", "live"}}}});
  };
  run_cases(reg, sb, {.before = {"page", "render"}},
            {
                live("acme/demo", "docs/my file.html", "/acme/demo/render/docs/my%20file.html", 1234),
                live("acme/demo", "privacy.html", "/acme/demo/render/privacy.html", 0),
                live("my org/a/b", "/x//y/", "/my%20org/a%2Fb/render//x//y/", 70000),
                // Dot pieces are encoded so that they cannot climb out of the page.
                live("acme/demo", "../../api/me", "/acme/demo/render/%2E%2E/%2E%2E/api/me", 5),
            });
}

// A 404 from the render route leads to one follow-up GET of the same path on the files route. If
// that lookup succeeds (200 or 204), the render route itself is reported unavailable and the run
// still ends ok. If it fails with 403, 404 or 500, the error is RENDER_NOT_FOUND, and its
// http_status is the render probe's 404, not the lookup's status.
TEST_F(PageRender, NotFoundAsksTheFilesRoute) {
  const Json unavailable = {
      {"status", "unavailable"},
      {"data", {{"endpoint", "/acme/demo/render/docs/a%20b.html"}}},
      {"hints",
       {{{"level", "warn"},
         {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
         {"message", "the no-chrome render route (GET /:owner/:slug/render/:path) is not live on this registry yet"},
         {"action", "the file is reachable via the wiki UI; the clean render URL lights up when the route ships"}}}}};
  const Json not_found = {
      {"status", "error"},
      {"data", {{"reference", "acme/demo"}, {"path", "docs/a b.html"}, {"http_status", 404}}},
      {"hints",
       {{{"level", "warn"},
         {"code", "RENDER_NOT_FOUND"},
         {"message", "render 404: 'docs/a b.html' was not found, or its source is private and not readable by you"},
         {"action", "check the path; rendering a private-source page's source files needs read access"}}}}};
  // looks_up plays the render probe's empty 404 first; answers sets the files route's reply to the
  // case's reply.
  auto files = [](const Reply& reply) {
    return VerbCase{{}, "GET", "/api/pages/acme/demo/files/docs/a%20b.html"}
        .looks_up({"GET", "/acme/demo/render/docs/a%20b.html", Reply::empty(404)})
        .answers(reply);
  };
  run_cases(reg, sb, {.before = {"page", "render", "acme/demo", "docs/a b.html"}, .out = unavailable, .quiet = true},
            {
                files(Reply::text(200, "hello", "text/html")),
                files(Reply::empty(204)),
                files(Reply::json(403, {{"error", "private"}})).prints_error(not_found),
                files(Reply::json(404, {{"error", "no file"}, {"code", "NOT_FOUND"}})).prints_error(not_found),
                files(Reply::json(500, {{"error", "boom"}})).prints_error(not_found),
            });
}

// Any non-404 failure of the render probe ends the run after that single request, with no files
// lookup: exit 1 and an error naming the reference, the path and the status.
TEST_F(PageRender, OtherStatusesAndRefusals) {
  reg.on("GET", "/acme/demo/render/docs/a.html", Reply::json(500, {{"error", "boom"}}));
  auto r = sb.run_here({"page", "render", "acme/demo", "docs/a.html", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "render acme/demo docs/a.html returned HTTP 500");
  EXPECT_EQ(reg.requests().size(), 1u);

  // A bare slug names no page to render; an empty owner or slug names no
  // page at all.
  const std::string bare = "page render needs an owner-qualified page: vorn-wiki page render <owner>/<slug> <file>";
  const std::string empty = "' names no page: the owner and the slug must not be empty";
  std::vector<VerbCase> cases;
  // A reference without a slash, the empty one included, gets the owner-qualified message. One
  // with a slash but an empty owner or slug quotes the reference, so "acme/" gives "'acme/' names
  // no page: ...".
  for (auto [ref, error] : {std::pair<std::string, std::string>{"demo", bare},
                            {"", bare},
                            {"/demo", "'/demo" + empty},
                            {"acme/", "'acme/" + empty},
                            {"/", "'/" + empty}})
    cases.push_back(VerbCase{{ref, "privacy.html"}}.refuses(error));
  run_cases(reg, sb, {.before = {"page", "render"}}, cases);
}

}  // namespace
