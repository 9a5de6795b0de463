// `repo` single-request verbs: each one's method, raw target and body,
// the local refusals, the "unavailable" rename, `show`'s raw bytes and
// `status`'s pending-breadcrumb warning.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

// Adds nothing to RegistryTest; each test below drives the CLI through its sandbox `sb` and
// inspects the fake registry `reg`.
struct RepoVerbs : testsupport::RegistryTest {};

// Each case checks the exact raw target, not a decoded one. Spaces become %20, but slashes inside
// a file path stay as typed, so "a//b/" survives. The hard delete encodes the slash of its confirm
// value as %2F. `reindex` keeps only the slug, so "alice/tool" gives /api/admin/reindex/tool. When
// `transfer` gets both targets, only the org is sent.
TEST_F(RepoVerbs, EachVerbSendsItsRequest) {
  struct Case {
    Args args;
    std::string method;
    std::string target;
    std::optional<std::string> body;  // exact bytes; nullopt: no body at all
  };
  std::vector<Case> cases = {
      {{"log", "alice/tool"}, "GET", "/api/pages/alice/tool/log", std::nullopt},
      {{"log", "alice/tool", "--limit", "5"}, "GET", "/api/pages/alice/tool/log?limit=5", std::nullopt},
      {{"contributors", "tool"}, "GET", "/api/pages/tool/contributors", std::nullopt},
      {{"rm", "alice/tool", "docs/read me.md"},
       "DELETE",
       "/api/pages/alice/tool/files/docs/read%20me.md",
       std::nullopt},
      {{"rm", "alice/my tool", "a//b/"}, "DELETE", "/api/pages/alice/my%20tool/files/a//b/", std::nullopt},
      {{"delete", "alice/tool", "--confirm"}, "DELETE", "/api/pages/alice/tool", std::nullopt},
      {{"delete", "alice/tool", "--hard", "--confirm"},
       "DELETE",
       "/api/pages/alice/tool?hard=true&confirm=alice%2Ftool",
       std::nullopt},
      {{"undelete", "alice/tool"}, "POST", "/api/pages/alice/tool/undelete", "{}"},
      {{"transfer", "alice/tool", "--to-user", "bob"}, "POST", "/api/pages/alice/tool/transfer", R"({"user":"bob"})"},
      {{"transfer", "alice/tool", "--to-user", "bob", "--to-org", "acme"},
       "POST",
       "/api/pages/alice/tool/transfer",
       R"({"org":"acme"})"},
      {{"reindex", "alice/tool"}, "POST", "/api/admin/reindex/tool", "{}"},
      {{"reindex", "my tool"}, "POST", "/api/admin/reindex/my%20tool", "{}"},
      {{"fork", "alice/tool"}, "POST", "/api/pages/alice/tool/fork", "{}"},
      {{"fork", "alice/tool", "--org", "acme"}, "POST", "/api/pages/alice/tool/fork", R"({"owner":"acme"})"},
  };
  for (const auto& c : cases) {
    // Clears the routes and recorded requests from the previous case; the one-request check below
    // depends on starting empty.
    reg.reset();
    // Only this case's method and target are answered, so the expected envelope can come back only
    // if the CLI aims exactly here.
    reg.on(c.method, c.target, Reply::json(200, {{"ok", true}}));
    Args args{"repo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // --json makes stdout the {"status","data"} envelope, which the next checks compare whole.
    args.push_back("--json");
    auto run = sb.run_here(args);
    ASSERT_EQ(run.status, 0) << c.target << "\n" << run.err;
    // The registry's reply appears untouched under "data".
    EXPECT_EQ(run.out_json(), Json({{"status", "ok"}, {"data", {{"ok", true}}}})) << c.target;
    auto reqs = reg.requests();
    // Exactly one request: no preflight read and no repeat.
    ASSERT_EQ(reqs.size(), 1u) << c.target;
    // POST verbs always send a JSON body, "{}" when there is nothing to say, and label it; GET and
    // DELETE send no bytes at all.
    if (c.body) {
      EXPECT_EQ(reqs[0].body, *c.body) << c.target;
      EXPECT_EQ(reqs[0].header("content-type"), "application/json") << c.target;
    } else {
      EXPECT_EQ(reqs[0].body, "") << c.target;
    }
  }
}

// Local refusals exit 1: delete without --confirm, even with --hard, and transfer without a
// target. Usage errors exit 2: push with no --files value, a non-numeric or negative limit,
// missing arguments, and an unknown verb. Neither kind may reach the network or print to stdout.
TEST_F(RepoVerbs, RefusalsAndUsageErrorsSendNothing) {
  struct Case {
    Args args;
    int status;
    std::string err;  // part of stderr
  };
  std::vector<Case> cases = {
      {{"delete", "alice/tool"}, 1, "refusing to delete without --confirm. Re-run with --confirm."},
      {{"delete", "alice/tool", "--hard"}, 1, "refusing to delete without --confirm. Re-run with --confirm."},
      {{"transfer", "alice/tool"}, 1, "specify --to-org <org> or --to-user <handle>"},
      {{"push", "alice/tool"}, 2, "--files"},
      {{"push", "alice/tool", "--files"}, 2, "--files"},
      {{"log", "alice/tool", "--limit", "five"}, 2, ""},
      {{"log", "alice/tool", "--limit", "-1"}, 2, ""},
      {{"rename", "a"}, 2, ""},
      {{"show", "alice/tool"}, 2, ""},
      {{"clone"}, 2, ""},
      {{"frobnicate", "x"}, 2, ""},
  };
  for (const auto& c : cases) {
    Args args{"repo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = sb.run_here(args);
    EXPECT_EQ(run.status, c.status) << args[1] << " " << run.err;
    // An empty expected string is found at position 0 of any stderr, so the usage-error cases
    // check only status and stdout.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << args[1];
  }
  // Checked once after the loop, since `reg` is never reset here; any request from any case would
  // show.
  EXPECT_TRUE(reg.requests().empty());
}

// A 404 without a "code" field reads as "endpoint not deployed". It gives exit 0, status
// "unavailable", the from/to pair as data, and one warn hint. A 404 that carries a code is a real
// error, and a 200 passes through as usual.
TEST_F(RepoVerbs, RenameUnavailableOnlyForUncoded404) {
  const std::string route = "/api/pages/alice/tool/rename";
  reg.on("POST", route, Reply::json(404, {{"error", "Not Found"}}));
  auto run = sb.run_here({"repo", "rename", "alice/tool", "new-name", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  Json hint = {{"level", "warn"},
               {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
               {"message", "slug rename (POST /api/pages/:owner/:slug/rename) is not live on this registry yet"},
               {"action", "to move ownership use `vorn-wiki repo transfer`; a slug rename is tracked in the server "
                          "backlog"}};
  EXPECT_EQ(
      run.out_json(),
      Json({{"status", "unavailable"}, {"data", {{"from", "alice/tool"}, {"to", "new-name"}}}, {"hints", {hint}}}));
  // The request still went out, with only the new slug as "to", not an owner-qualified name.
  EXPECT_EQ(reg.requests().back().body, R"({"to":"new-name"})");

  reg.reset();
  reg.on("POST", route, Reply::json(404, {{"error", "no page"}, {"code", "PAGE_NOT_FOUND"}}));
  run = sb.run_here({"repo", "rename", "alice/tool", "new-name", "--json"});
  // The coded 404 exits 1 and reports on stderr, keeping the HTTP status in the error data.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err_json()["status"], "error");
  EXPECT_EQ(run.err_json()["data"]["http_status"], 404);

  reg.reset();
  reg.on("POST", route, Reply::json(200, {{"renamed", true}}));
  run = sb.run_here({"repo", "rename", "alice/tool", "new-name", "--json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out_json()["data"], Json({{"renamed", true}}));
}

// `show` writes the response body to stdout byte for byte, with or without --json, and never wraps
// it in an envelope.
TEST_F(RepoVerbs, ShowPrintsTheFilesOwnBytesInBothModes) {
  // The explicit length 23 keeps the embedded NUL and "tail": 9 + 2 + 7 + 1 + 4 bytes.
  // Construction from a bare char pointer would stop at the NUL.
  const std::string bytes("line one\n\xff\xfe binary\0tail", 23);
  reg.on("GET", "/api/pages/alice/tool/files/docs/read%20me.md", Reply::text(200, bytes, "application/octet-stream"));
  // --ref v1/x becomes the query ref=v1%2Fx. The JSON-looking body must still print verbatim
  // rather than be read as an envelope.
  reg.on("GET", "/api/pages/alice/tool/files/a.md?ref=v1%2Fx", Reply::text(200, "{\"not\":\"an envelope\"}"));
  for (bool json : {false, true}) {
    Args args{"repo", "show", "alice/tool", "docs/read me.md"};
    if (json) args.push_back("--json");
    auto run = sb.run_here(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, bytes);
    EXPECT_EQ(run.err, "");
  }
  auto run = sb.run_here({"repo", "show", "alice/tool", "a.md", "--ref", "v1/x", "--json"});
  EXPECT_EQ(run.out, "{\"not\":\"an envelope\"}");

  // On failure stdout stays empty and stderr carries the envelope. `response` is the reply's JSON
  // when it has any, otherwise {"error":"HTTP <status>"} for text or empty bodies.
  struct Case {
    Reply reply;
    Json response;
  };
  std::vector<Case> cases = {
      {Reply::text(404, "Not Found"), {{"error", "HTTP 404"}}},
      {Reply::empty(500), {{"error", "HTTP 500"}}},
      {Reply::json(403, {{"error", "private"}, {"code", "FORBIDDEN"}}), {{"error", "private"}, {"code", "FORBIDDEN"}}},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("GET", "/api/pages/alice/tool/files/missing.md", c.reply);
    run = sb.run_here({"repo", "show", "alice/tool", "missing.md", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err_json()["data"]["response"], c.response);
    EXPECT_EQ(run.err_json()["data"]["http_status"], c.reply.status);
  }
}

TEST_F(RepoVerbs, ShowPrintsNothingOfAReplyCutShort) {
  // The reply promises more bytes than it carries, then the connection drops.
  httplib::Server cut;
  cut.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    // Declares 1000 bytes but writes 11, then returns false, which makes httplib abandon the
    // response; the client sees a body cut short.
    res.set_content_provider(1000, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("first bytes", 11);
      return false;
    });
  });
  // Binds a free port first so the URL is known before serving starts.
  const int port = cut.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop(), so it runs on its own thread.
  std::thread serving([&] { cut.listen_after_bind(); });
  // Points the CLI at this server instead of the fake registry.
  sb.registry("http://127.0.0.1:" + std::to_string(port));
  auto run = sb.run_here({"repo", "show", "alice/tool", "a.md"});
  // stop() must come before join(), or the serving thread never returns.
  cut.stop();
  serving.join();
  EXPECT_EQ(run.status, 1);
  // Even the 11 bytes that did arrive are not printed.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("reading bytes from http://127.0.0.1:"), std::string::npos) << run.err;
}

// `status` prints the page as data and then asks for pending breadcrumbs; only a usable list with
// pending entries adds a warning. A failing or odd breadcrumb reply never fails the command.
TEST_F(RepoVerbs, StatusWarnsAboutPendingBreadcrumbs) {
  const std::string page_route = "/api/pages/alice/tool";
  const std::string crumbs_route = "/api/pages/alice/tool/breadcrumbs?state=pending";
  struct Case {
    Json page;
    Reply crumbs;
    std::optional<Json> hint;  // the warning, when one is expected
  };
  // Of these four entries the expected warning counts three, and its command names the first
  // entry's id, 41.
  Json three = {{"breadcrumbs",
                 {{{"id", 41}, {"status", "pending"}},
                  {{"_id", "b"}, {"state", "pending"}},
                  {{"id", "x"}, {"status", "approved"}, {"state", "pending"}},
                  {{"status", "pending"}}}}};
  // Builds the expected hint; "cmd" is present only when a case expects an approve command.
  auto warn = [](const std::string& msg, std::optional<std::string> cmd) {
    Json h = {{"level", "warn"}, {"code", "BREADCRUMBS_PENDING_APPROVAL"}, {"message", msg}};
    if (cmd) h["cmd"] = *cmd;
    return h;
  };
  // The page URL loses its trailing slashes before "/breadcrumbs" is appended. Without a url the
  // default wiki address is used. "_id" serves when "id" is absent, and an id of `true` yields no
  // command.
  std::vector<Case> cases = {
      {{{"slug", "tool"}, {"url", "https://w.example/alice/tool//"}},
       Reply::json(200, three),
       warn("3 breadcrumb(s) pending your approval: https://w.example/alice/tool/breadcrumbs",
            "vorn-wiki breadcrumb approve 41")},
      {{{"slug", "tool"}},
       Reply::json(200, {{"breadcrumbs", {{{"_id", "b7"}, {"state", "pending"}}}}}),
       warn("1 breadcrumb(s) pending your approval: https://wiki.vorn.example/alice/tool/breadcrumbs",
            "vorn-wiki breadcrumb approve b7")},
      {{{"slug", "tool"}, {"url", "https://w.example/t"}},
       Reply::json(200, {{"breadcrumbs", {{{"id", true}, {"status", "pending"}}}}}),
       warn("1 breadcrumb(s) pending your approval: https://w.example/t/breadcrumbs", std::nullopt)},
      {{{"slug", "tool"}}, Reply::json(200, {{"breadcrumbs", {{{"id", 1}, {"status", "approved"}}}}}), std::nullopt},
      {{{"slug", "tool"}}, Reply::json(500, {{"error", "boom"}}), std::nullopt},
      {{{"slug", "tool"}}, Reply::json(200, {{"items", Json::array()}}), std::nullopt},
      // Replies that are not an object have no list, whatever they hold.
      {{{"slug", "tool"}}, Reply::json(200, Json::array({{{"id", 9}, {"status", "pending"}}})), std::nullopt},
      {{{"slug", "tool"}}, Reply::json(200, Json::array({three})), std::nullopt},
      {{{"slug", "tool"}}, Reply::json(200, "pending"), std::nullopt},
  };
  // Every case must exit 0 with the page unchanged as data; only the hints differ.
  for (const auto& c : cases) {
    reg.reset();
    reg.on("GET", page_route, Reply::json(200, c.page));
    reg.on("GET", crumbs_route, c.crumbs);
    auto run = sb.run_here({"repo", "status", "alice/tool", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    Json out = run.out_json();
    EXPECT_EQ(out["data"], c.page);
    if (c.hint) {
      EXPECT_EQ(out["hints"], Json::array({*c.hint}));
    } else
      EXPECT_FALSE(out.contains("hints")) << out.dump();
  }

  // A failed page request ends there; the breadcrumbs are never asked for.
  reg.reset();
  reg.on("GET", page_route, Reply::json(404, {{"error", "gone"}, {"code", "NOT_FOUND"}}));
  auto run = sb.run_here({"repo", "status", "alice/tool", "--json"});
  EXPECT_EQ(run.status, 1);
  // One request only: the page.
  EXPECT_EQ(reg.requests().size(), 1u);

  // A breadcrumb reply that is not JSON: the page still prints, unwarned.
  reg.reset();
  reg.on("GET", page_route, Reply::json(200, {{"slug", "tool"}}));
  // A body that is not JSON at all.
  reg.on("GET", crumbs_route, Reply::text(200, "<html>"));
  run = sb.run_here({"repo", "status", "alice/tool", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out_json(), Json({{"status", "ok"}, {"data", {{"slug", "tool"}}}}));
}

}  // namespace
