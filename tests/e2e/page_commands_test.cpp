// `page` verbs of one or two requests: create, star, stars, highfive,
// stats, health, trending, delete/undelete, and the parser's refusals.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct PageCommands : testsupport::RegistryTest {
  Args page(Args rest) {
    Args args{"page"};
    args.insert(args.end(), rest.begin(), rest.end());
    args.push_back("--json");
    return args;
  }
};

TEST_F(PageCommands, CreateBodyKeysInOrder) {
  struct Case {
    Args args;
    std::string body;
  };
  std::vector<Case> cases = {
      {{"demo-app", "--type", "app", "--brief", "x"},
       R"({"slug":"demo-app","type":"app","title":"Demo App","brief":"x","version":"0.1.0"})"},
      {{"demo-app", "--brief", "x", "--type", "anything", "--private", "--title", "", "--version", "2.0.0"},
       R"({"slug":"demo-app","type":"anything","title":"","brief":"x","version":"2.0.0","visibility":"private"})"},
      {{"s", "--type", "skill", "--brief", "b c", "--private", "--org", "acme", "--title", "T"},
       R"({"slug":"s","type":"skill","title":"T","brief":"b c","version":"0.1.0","org":"acme","visibility":"private"})"},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on("POST", "/api/pages", Reply::json(201, {{"page", {{"owner", "acme"}, {"slug", "s"}}}}));
    sb.registry(r2.url());
    Args args{"create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = sb.run(page(args));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r2.requests().size(), 1u);
    EXPECT_EQ(r2.requests()[0].body, c.body);
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"page", {{"owner", "acme"}, {"slug", "s"}}}}}}));
  }
}

TEST_F(PageCommands, CreateWarnsWhenTheOrgWasNotApplied) {
  struct Case {
    const char* org;
    Json reply;
    std::optional<std::string> owner;  // nullopt: no hint
    std::string cmd;
  };
  std::vector<Case> cases = {
      {"acme", {{"page", {{"owner", "acme"}, {"slug", "demo"}}}}, std::nullopt, ""},
      {"acme",
       {{"page", {{"owner", "alice"}, {"slug", "demo"}}}},
       "alice",
       "vorn-wiki repo transfer alice/demo --to acme"},
      // The reply's slug wins over the requested one.
      {"acme",
       {{"page", {{"owner", "alice"}, {"slug", "demo-2"}}}},
       "alice",
       "vorn-wiki repo transfer alice/demo-2 --to acme"},
      {"acme", {{"ok", true}}, "", "vorn-wiki repo transfer /demo --to acme"},
      {"acme", {{"page", {{"owner", 7}, {"slug", 8}}}}, "", "vorn-wiki repo transfer /demo --to acme"},
      {"ACME", {{"page", {{"owner", "acme"}}}}, "acme", "vorn-wiki repo transfer acme/demo --to ACME"},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on("POST", "/api/pages", Reply::json(201, c.reply));
    sb.registry(r2.url());
    auto r = sb.run(page({"create", "demo", "--type", "app", "--brief", "b", "--org", c.org}));
    ASSERT_EQ(r.status, 0) << r.err;
    Json env = r.out_json();
    EXPECT_EQ(env["data"], c.reply);
    if (!c.owner) {
      EXPECT_FALSE(env.contains("hints")) << env.dump();
      continue;
    }
    ASSERT_EQ(env["hints"].size(), 1u) << env.dump();
    EXPECT_EQ(env["hints"][0], Json({{"level", "warn"},
                                     {"code", "ORG_NOT_APPLIED"},
                                     {"message", "asked for org '" + std::string(c.org) +
                                                     "' but the page was created under '" + *c.owner +
                                                     "' -- this registry silently ignored org (pre-org-support or "
                                                     "rolled back)"},
                                     {"action", "move it, then report the registry version"},
                                     {"cmd", c.cmd}}));
  }
  // A refused create is the error envelope, without the org comparison.
  FakeRegistry r3;
  r3.on("POST", "/api/pages", Reply::json(409, {{"error", "taken"}, {"code", "SLUG_TAKEN"}}));
  sb.registry(r3.url());
  auto r = sb.run(page({"create", "demo", "--type", "app", "--brief", "b", "--org", "acme"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_json()["data"],
            Json({{"http_status", 409}, {"response", {{"error", "taken"}, {"code", "SLUG_TAKEN"}}}}));
}

TEST_F(PageCommands, SingleRequestVerbsTargetsAndBodies) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    std::string body;
  };
  std::vector<Case> cases = {
      {{"star", "a/b"}, "POST", "/api/pages/a/b/star", "{}"},
      {{"star", "a/b", "--remove"}, "DELETE", "/api/pages/a/b/star", ""},
      {{"star", "my org/x y"}, "POST", "/api/pages/my%20org/x%20y/star", "{}"},
      {{"star", "o/a/b"}, "POST", "/api/pages/o/a%2Fb/star", "{}"},
      {{"star", ".."}, "POST", "/api/pages/%2E%2E/star", "{}"},
      {{"stars"}, "GET", "/api/me/stars", ""},
      {{"health", "a/b"}, "GET", "/api/pages/a/b/health", ""},
      {{"health", "demo"}, "GET", "/api/pages/demo/health", ""},
      {{"stats", "a/b"}, "GET", "/api/pages/a/b", ""},
      {{"trending"}, "GET", "/api/trending", ""},
      {{"trending", "--type", "a b", "--limit", "5"}, "GET", "/api/trending?limit=5&type=a%20b", ""},
      {{"trending", "--limit", "0"}, "GET", "/api/trending?limit=0", ""},
      {{"trending", "--type", "skill/x&y"}, "GET", "/api/trending?type=skill%2Fx%26y", ""},
  };
  Json reply = {{"items", Json::array()}, {"n", 1}};
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, Reply::json(200, reply));
    sb.registry(r2.url());
    auto r = sb.run(page(c.args));
    ASSERT_EQ(r.status, 0) << c.target << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u) << c.target;
    EXPECT_EQ(r2.requests()[0].body, c.body) << c.target;
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", reply}})) << c.target;
  }
}

TEST_F(PageCommands, ErrorAndNotDeployedEndings) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    Reply reply;
    int exit;
  };
  std::vector<Case> cases = {
      // Only trending knows the not-deployed rule.
      {{"trending"}, "GET", "/api/trending", Reply::empty(404), 0},
      {{"trending", "--limit", "3"}, "GET", "/api/trending?limit=3", Reply::json(404, {{"error", "nope"}}), 0},
      {{"trending"}, "GET", "/api/trending", Reply::text(404, "<html>"), 0},
      {{"trending"}, "GET", "/api/trending", Reply::json(404, {{"code", nullptr}}), 1},
      {{"trending"}, "GET", "/api/trending", Reply::json(405, {{"error", "x"}}), 1},
      {{"star", "a/b"}, "POST", "/api/pages/a/b/star", Reply::empty(404), 1},
      {{"star", "a/b", "--remove"}, "DELETE", "/api/pages/a/b/star", Reply::json(401, {{"error", "login"}}), 1},
      {{"stars"}, "GET", "/api/me/stars", Reply::empty(404), 1},
      {{"health", "a/b"}, "GET", "/api/pages/a/b/health", Reply::json(500, {{"error", "boom"}}), 1},
      {{"stats", "a/b"}, "GET", "/api/pages/a/b", Reply::json(404, {{"error", "no page"}}), 1},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, c.reply);
    sb.registry(r2.url());
    auto r = sb.run(page(c.args));
    EXPECT_EQ(r.status, c.exit) << c.target << " " << c.reply.status;
    if (c.exit == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out_json(), Json({{"status", "unavailable"},
                                    {"data", {{"endpoint", "/api/trending"}}},
                                    {"hints",
                                     {{{"level", "warn"},
                                       {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                                       {"message", "/api/trending is not live on this registry yet"},
                                       {"action", "use `vorn-wiki discover popular` for now"},
                                       {"cmd", "vorn-wiki discover popular"}}}}}));
    } else {
      EXPECT_EQ(r.out, "");
      Json env = r.err_json();
      EXPECT_EQ(env["status"], "error");
      EXPECT_EQ(env["data"]["http_status"], c.reply.status);
    }
  }
}

TEST_F(PageCommands, StatsHintsNameThePageAsTyped) {
  Json reply = {{"code", "BREADCRUMBS_AVAILABLE"}, {"data", {{"count", 2}}}};
  for (std::string ref : {"demo", "al ice/demo"}) {
    FakeRegistry r2;
    r2.on("GET", ref == "demo" ? "/api/pages/demo" : "/api/pages/al%20ice/demo", Reply::json(200, reply));
    sb.registry(r2.url());
    auto r = sb.run(page({"stats", ref}));
    ASSERT_EQ(r.status, 0) << r.err;
    Json env = r.out_json();
    EXPECT_EQ(env["data"], reply);
    // Once, naming this page (the catalog's own copy would say <owner>/<slug>).
    ASSERT_EQ(env["hints"].size(), 1u) << env.dump();
    EXPECT_EQ(env["hints"][0]["cmd"], "vorn-wiki breadcrumb list " + ref);
  }
}

TEST_F(PageCommands, HighfiveLooksUpThePageThenReacts) {
  struct Case {
    Args extra;
    Json page;
    const char* method;
    std::string body;
  };
  std::vector<Case> cases = {
      {{}, {{"page", {{"id", 7}}}, {"id", 9}}, "POST", R"({"target_type":"page","target_id":7})"},
      {{}, {{"id", "p-9"}}, "POST", R"({"target_type":"page","target_id":"p-9"})"},
      {{}, {{"page", {{"title", "t"}}}, {"id", 9}}, "POST", R"({"target_type":"page","target_id":9})"},
      {{}, {{"page", {{"id", nullptr}}}, {"id", 9}}, "POST", R"({"target_type":"page","target_id":null})"},
      {{}, {{"name", "x"}}, "POST", R"({"target_type":"page","target_id":null})"},
      {{}, Json::array({1}), "POST", R"({"target_type":"page","target_id":null})"},
      // An id too large for a double is not a number JSON can carry.
      {{}, R"({"page":{"id":1e999}})", "POST", R"({"target_type":"page","target_id":null})"},
      {{"--note", "hi"},
       {{"page", {{"id", {{"k", 1}}}}}},
       "POST",
       R"({"target_type":"page","target_id":{"k":1},"note":"hi"})"},
      {{"--remove", "--note", "hi"},
       {{"page", {{"id", 7}}}},
       "DELETE",
       R"({"target_type":"page","target_id":7,"note":"hi"})"},
      {{"--remove"}, {{"page", {{"id", 7}}}}, "DELETE", R"({"target_type":"page","target_id":7})"},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on("GET", "/api/pages/a/b%20c",
          c.page.is_string() ? Reply::text(200, c.page.get<std::string>(), "application/json")
                             : Reply::json(200, c.page));
    r2.on(c.method, "/api/reactions", Reply::json(200, {{"ok", true}}));
    sb.registry(r2.url());
    Args args{"highfive", "a/b c"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = sb.run(page(args));
    ASSERT_EQ(r.status, 0) << r.err;
    auto reqs = r2.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[1].method, c.method);
    EXPECT_EQ(reqs[1].body, c.body);
    EXPECT_EQ(reqs[1].header("content-type"), "application/json");
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"ok", true}}}}));
  }
}

TEST_F(PageCommands, HighfiveFailedLookupSendsNoReaction) {
  reg.on("GET", "/api/pages/a/b", Reply::json(404, {{"error", "no page"}, {"code", "NOT_FOUND"}}));
  auto r = sb.run(page({"highfive", "a/b"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["http_status"], 404);
  EXPECT_EQ(reg.requests().size(), 1u);

  FakeRegistry r2;
  r2.on("GET", "/api/pages/a/b", Reply::json(200, {{"id", 1}}));
  r2.on("POST", "/api/reactions", Reply::json(409, {{"error", "already"}}));
  sb.registry(r2.url());
  r = sb.run(page({"highfive", "a/b"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"], Json({{"http_status", 409}, {"response", {{"error", "already"}}}}));
}

TEST_F(PageCommands, DeleteAndUndeleteGoThroughTheRepositoryRunner) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    std::string body;
  };
  std::vector<Case> cases = {
      {{"delete", "a/b", "--confirm"}, "DELETE", "/api/pages/a/b", ""},
      {{"delete", "my org/x", "--hard", "--confirm"},
       "DELETE",
       "/api/pages/my%20org/x?hard=true&confirm=my%20org%2Fx",
       ""},
      {{"undelete", "a/b c"}, "POST", "/api/pages/a/b%20c/undelete", "{}"},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, Reply::json(200, {{"ok", true}}));
    sb.registry(r2.url());
    auto r = sb.run(page(c.args));
    ASSERT_EQ(r.status, 0) << c.target << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u);
    EXPECT_EQ(r2.requests()[0].body, c.body);
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"ok", true}}}}));
  }
  // Without --confirm nothing is sent, for a soft delete too.
  sb.registry(reg.url());
  for (Args args : {Args{"delete", "a/b"}, Args{"delete", "a/b", "--hard"}}) {
    auto r = sb.run(page(args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_json()["data"]["error"], "refusing to delete without --confirm. Re-run with --confirm.");
  }
  EXPECT_TRUE(reg.requests().empty());
  FakeRegistry r3;
  r3.on("POST", "/api/pages/a/b/undelete", Reply::json(404, {{"error", "not deleted"}}));
  sb.registry(r3.url());
  auto r = sb.run(page({"undelete", "a/b"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["http_status"], 404);
}

TEST_F(PageCommands, ParserRefusalsSendNothing) {
  for (Args args : {
           Args{"create", "my-page", "--brief", "x"},
           Args{"create", "my-page", "--type", "app"},
           Args{"create", "--type", "app", "--brief", "x"},
           Args{"create", "p", "--type", "a", "--brief", "x", "--private=yes"},
           Args{"create", "p", "--type", "a", "--type", "b", "--brief", "x"},
           Args{"hero", "o/p", "--headline", "A", "--headline", "B"},
           Args{"hero"},
           Args{"trending", "--limit", "ten"},
           Args{"trending", "--limit=-1"},
           Args{"trending", "--limit", "1.5"},
           Args{"trending", "--limit", "18446744073709551616"},
           Args{"trending", "--limit", "0x10"},
           Args{"stars", "o/p"},
           Args{"render", "o/p"},
           Args{"visibility"},
           Args{"visibility", "o/p", "public", "extra"},
           Args{"star", "o/p", "--remove", "--remove"},
           Args{"highfive", "o/p", "--note"},
           Args{"delete"},
           Args{"nonsense", "o/p"},
           Args{"Star", "o/p"},
       }) {
    auto r = sb.run(page(args));
    EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
