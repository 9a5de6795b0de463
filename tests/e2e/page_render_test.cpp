// `page render`: the render URL probed once; a 404 tells a missing route
// from a missing file through the files route.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct PageRender : testsupport::RegistryTest {};

TEST_F(PageRender, LiveRouteReportsUrlAndSize) {
  struct Case {
    std::string reference, path, route;
    std::size_t bytes;
  };
  std::vector<Case> cases = {
      {"acme/demo", "docs/my file.html", "/acme/demo/render/docs/my%20file.html", 1234},
      {"acme/demo", "privacy.html", "/acme/demo/render/privacy.html", 0},
      {"my org/a/b", "/x//y/", "/my%20org/a%2Fb/render//x//y/", 70000},
      // Dot pieces are encoded so that they cannot climb out of the page.
      {"acme/demo", "../../api/me", "/acme/demo/render/%2E%2E/%2E%2E/api/me", 5},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on("GET", c.route, Reply::text(200, std::string(c.bytes, 'x'), "text/html"));
    sb.registry(r2.url());
    auto r = sb.run({"page", "render", c.reference, c.path, "--json"});
    ASSERT_EQ(r.status, 0) << c.route << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u);
    EXPECT_EQ(r.out_json(),
              Json({{"status", "ok"},
                    {"data",
                     {{"render_url", r2.url() + c.route}, {"path", c.path}, {"bytes", c.bytes}, {"status", "live"}}}}));
  }
}

TEST_F(PageRender, NotFoundAsksTheFilesRoute) {
  struct Case {
    Reply files;
    int exit;
  };
  std::vector<Case> cases = {
      {Reply::text(200, "hello", "text/html"), 0},
      {Reply::empty(204), 0},
      {Reply::json(403, {{"error", "private"}}), 1},
      {Reply::json(404, {{"error", "no file"}, {"code", "NOT_FOUND"}}), 1},
      {Reply::json(500, {{"error", "boom"}}), 1},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on("GET", "/acme/demo/render/docs/a%20b.html", Reply::empty(404));
    r2.on("GET", "/api/pages/acme/demo/files/docs/a%20b.html", c.files);
    sb.registry(r2.url());
    auto r = sb.run({"page", "render", "acme/demo", "docs/a b.html", "--json"});
    EXPECT_EQ(r.status, c.exit) << c.files.status;
    ASSERT_EQ(r2.requests().size(), 2u);
    if (c.exit == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out_json(),
                Json({{"status", "unavailable"},
                      {"data", {{"endpoint", "/acme/demo/render/docs/a%20b.html"}}},
                      {"hints",
                       {{{"level", "warn"},
                         {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                         {"message", "the no-chrome render route (GET /:owner/:slug/render/:path) is not live on "
                                     "this registry yet"},
                         {"action", "the file is reachable via the wiki UI; the clean render URL lights up when "
                                    "the route ships"}}}}}));
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err_json(),
                Json({{"status", "error"},
                      {"data", {{"reference", "acme/demo"}, {"path", "docs/a b.html"}, {"http_status", 404}}},
                      {"hints",
                       {{{"level", "warn"},
                         {"code", "RENDER_NOT_FOUND"},
                         {"message", "render 404: 'docs/a b.html' was not found, or its source is private and not "
                                     "readable by you"},
                         {"action", "check the path; rendering a private-source page's source files needs read "
                                    "access"}}}}}));
    }
  }
}

TEST_F(PageRender, OtherStatusesAndRefusals) {
  reg.on("GET", "/acme/demo/render/docs/a.html", Reply::json(500, {{"error", "boom"}}));
  auto r = sb.run({"page", "render", "acme/demo", "docs/a.html", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "render acme/demo docs/a.html returned HTTP 500");
  EXPECT_EQ(reg.requests().size(), 1u);

  // A bare slug names no page to render; an empty owner or slug names no
  // page at all.
  const std::string bare = "page render needs an owner-qualified page: vorn-wiki page render <owner>/<slug> <file>";
  const std::string empty = "' names no page: the owner and the slug must not be empty";
  for (auto [ref, error] : {std::pair<std::string, std::string>{"demo", bare},
                            {"", bare},
                            {"/demo", "'/demo" + empty},
                            {"acme/", "'acme/" + empty},
                            {"/", "'/" + empty}}) {
    FakeRegistry r2;
    sb.registry(r2.url());
    r = sb.run({"page", "render", ref, "privacy.html", "--json"});
    EXPECT_EQ(r.status, 1) << ref;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["data"]["error"], error) << ref;
    EXPECT_TRUE(r2.requests().empty()) << ref;
  }
}

}  // namespace
