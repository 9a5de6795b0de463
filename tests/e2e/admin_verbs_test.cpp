// `admin`: every verb's request, the local refusals, the dry-run hint and
// the "unavailable" answers of the routes a registry may lack.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::codes;
using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct Admin : testsupport::RegistryTest {
  testsupport::RunResult run(Args args) {
    args.insert(args.begin(), "admin");
    args.push_back("--json");
    return sb.run(args);
  }
};

TEST_F(Admin, EveryVerbsRequest) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    const char* body;
    std::vector<std::string> codes;
  };
  const std::vector<std::string> dry{"DRY_RUN"};
  std::vector<Case> cases = {
      {{"page-stats"}, "GET", "/api/admin/page-stats", "", {}},
      {{"score", "alice/tool", "--adjust", "-50"},
       "POST",
       "/api/admin/pages/tool/score",
       R"({"adjustment":-50.0,"owner":"alice"})",
       {}},
      {{"score", "tool", "--adjust=-50", "--reason", "spam"},
       "POST",
       "/api/admin/pages/tool/score",
       R"({"adjustment":-50.0,"reason":"spam"})",
       {}},
      {{"score", "--reason", "", "--adjust", "5", "a/b/c"},
       "POST",
       "/api/admin/pages/b%2Fc/score",
       R"({"adjustment":5.0,"reason":"","owner":"a"})",
       {}},
      {{"score", "/tool", "--adjust", "+2.5e1"},
       "POST",
       "/api/admin/pages/tool/score",
       R"({"adjustment":25.0,"owner":""})",
       {}},
      {{"score", "al/..", "--adjust", "1"},
       "POST",
       "/api/admin/pages/%2E%2E/score",
       R"({"adjustment":1.0,"owner":"al"})",
       {}},
      {{"score", "tool", "--adjust", "1e-400"}, "POST", "/api/admin/pages/tool/score", R"({"adjustment":0.0})", {}},
      {{"hard-delete", "alice/tool", "--confirm"},
       "DELETE",
       "/api/pages/alice/tool?hard=true&confirm=alice%2Ftool",
       "",
       {}},
      {{"hard-delete", "--confirm", "my tool"}, "DELETE", "/api/pages/my%20tool?hard=true&confirm=my%20tool", "", {}},
      {{"crawl"}, "POST", "/api/admin/crawl", "{}", {}},
      {{"health"}, "GET", "/api/admin/health", "", {}},
      {{"duplicate-slugs"}, "GET", "/api/admin/duplicate-slugs", "", {}},
      {{"owners-audit"}, "GET", "/api/admin/owners/audit", "", {}},
      {{"materialize-repos"}, "POST", "/api/admin/materialize-repos", "{}", dry},
      {{"materialize-repos", "--limit", "10"}, "POST", "/api/admin/materialize-repos?limit=10", "{}", dry},
      {{"materialize-repos", "--limit", "10", "--execute"},
       "POST",
       "/api/admin/materialize-repos?execute=true&limit=10",
       "{}",
       {}},
      {{"reattribute-commits", "--limit", "0"}, "POST", "/api/admin/reattribute-commits?limit=0", "{}", dry},
      {{"reattribute-commits", "--execute"}, "POST", "/api/admin/reattribute-commits?execute=true", "{}", {}},
      {{"reindex", "alice/tool"}, "POST", "/api/admin/reindex/tool", "{}", {}},
      {{"reindex", "a b"}, "POST", "/api/admin/reindex/a%20b", "{}", {}},
      {{"reindex", "x/.."}, "POST", "/api/admin/reindex/%2E%2E", "{}", {}},
      {{"lint", "alice/my tool"}, "GET", "/api/pages/alice/my%20tool/health", "", {}},
      {{"score-list"}, "GET", "/api/admin/score", "", {}},
      {{"score-list", "--filter", "boosted", "--sort", "installs"},
       "GET",
       "/api/admin/score?sort=installs&filter=boosted",
       "",
       {}},
      {{"score-list", "--filter", "a b"}, "GET", "/api/admin/score?filter=a%20b", "", {}},
      {{"scoring"}, "GET", "/api/admin/scoring", "", {}},
      {{"scoring", "--set", "stars=3", "installs=2.5", "--set", "views=1e3", "x=+7", "=-0", "stars=2"},
       "PUT",
       "/api/admin/scoring",
       R"({"weights":{"stars":2,"installs":2.5,"views":1000.0,"x":7,"":0}})",
       {}},
      {{"scoring", "--set", "big=99999999999999999999", "neg=-.5"},
       "PUT",
       "/api/admin/scoring",
       R"({"weights":{"big":1e+20,"neg":-0.5}})",
       {}},
      {{"feature", "alice/tool"}, "POST", "/api/pages/alice/tool/feature", R"({"action":"boost"})", {}},
      {{"feature", "alice/tool", "--suppress"},
       "POST",
       "/api/pages/alice/tool/feature",
       R"({"action":"suppress"})",
       {}},
      {{"feature", "--clear", "t"}, "POST", "/api/pages/t/feature", R"({"action":"clear"})", {}},
      {{"action-log"}, "GET", "/api/admin/action-log?limit=50", "", {}},
      {{"action-log", "alice/tool", "--limit", "5"},
       "GET",
       "/api/admin/action-log?limit=5&target=alice%2Ftool",
       "",
       {}},
      {{"action-log", "tool"}, "GET", "/api/admin/action-log?limit=50&target=tool", "", {}},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, Reply::json(200, {{"done", true}}));
    sb.registry(r2.url());
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << c.target << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u) << c.target;
    EXPECT_EQ(r2.requests()[0].body, c.body) << c.target;
    Json env = r.out_json();
    EXPECT_EQ(env["data"], Json({{"done", true}})) << c.target;
    EXPECT_EQ(codes(env), c.codes) << c.target;
  }
  FakeRegistry r2;
  r2.on("POST", "/api/admin/crawl", Reply::json(200, {{"done", true}}));
  sb.registry(r2.url());
  run({"crawl"});
  EXPECT_EQ(r2.requests()[0].header("content-type"), "application/json");
}

TEST_F(Admin, LocalRefusalsSendNothing) {
  struct Case {
    Args args;
    const char* error;
  };
  std::vector<Case> cases = {
      {{"hard-delete", "alice/tool"}, "refusing to hard-delete without --confirm"},
      {{"feature", "t", "--boost", "--clear"}, "pass only one of --boost / --suppress / --clear"},
      {{"feature", "t", "--boost", "--suppress", "--clear"}, "pass only one of --boost / --suppress / --clear"},
      {{"scoring", "--set", "ok=1", "stars"}, "--set expects key=value, got 'stars'"},
      {{"scoring", "--set", "stars=x", "nokey"}, "weight 'stars' must be a number, got 'x'"},
      {{"scoring", "--set", "a=b=c"}, "weight 'a' must be a number, got 'b=c'"},
      {{"scoring", "--set", "a="}, "weight 'a' must be a number, got ''"},
      {{"scoring", "--set", "a=0x10"}, "weight 'a' must be a number, got '0x10'"},
      // JSON has no infinity or not-a-number: sending them would turn the
      // weight into null.
      {{"scoring", "--set", "stars=inf"}, "weight 'stars' must be a number, got 'inf'"},
      {{"scoring", "--set", "stars=NaN"}, "weight 'stars' must be a number, got 'NaN'"},
      {{"scoring", "--set", "stars=1e400"}, "weight 'stars' must be a number, got '1e400'"},
      // An empty slug would address another route.
      {{"reindex", "alice/"}, "'alice/' names no page: the owner and the slug must not be empty"},
      {{"score", "alice/", "--adjust", "1"}, "'alice/' names no page: the owner and the slug must not be empty"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.out, "");
    Json env = r.err_json();
    EXPECT_EQ(env["status"], "error");
    EXPECT_EQ(env["data"], Json({{"error", c.error}}));
  }
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(Admin, UnavailableRoutesAndErrorReplies) {
  Json score_list_stub = {{"status", "unavailable"},
                          {"data", {{"endpoint", "/api/admin/score"}}},
                          {"hints",
                           {{{"level", "warn"},
                             {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                             {"message", "the scoring dashboard (GET /api/admin/score) is not live yet"},
                             {"action", "use `vorn-wiki admin score <slug> --adjust N` to set a manual score; the "
                                        "list/sort view is server-pending"}}}}};
  Json feature_stub = {
      {"status", "unavailable"},
      {"data", {{"reference", "alice/my tool"}}},
      {"hints",
       {{{"level", "warn"},
         {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
         {"message", "featuring (POST /api/pages/:owner/:slug/feature) is not live yet"},
         {"action", "use `vorn-wiki admin score` to nudge ranking via the manual score adjustment for now"}}}}};
  struct Case {
    Args args;
    const char* method;
    const char* target;
    Reply reply;
    Json out;  // null: the error envelope, exit 1
  };
  std::vector<Case> cases = {
      {{"score-list"}, "GET", "/api/admin/score", Reply::json(404, {{"error", "no route"}}), score_list_stub},
      {{"score-list"}, "GET", "/api/admin/score", Reply::empty(404), score_list_stub},
      {{"score-list"}, "GET", "/api/admin/score", Reply::json(404, {{"error", "x"}, {"code", "NOT_FOUND"}}), nullptr},
      {{"score-list"}, "GET", "/api/admin/score", Reply::json(405, {{"error", "x"}}), nullptr},
      {{"feature", "alice/my tool"},
       "POST",
       "/api/pages/alice/my%20tool/feature",
       Reply::text(404, "Not Found"),
       feature_stub},
      {{"feature", "alice/my tool"},
       "POST",
       "/api/pages/alice/my%20tool/feature",
       Reply::json(404, {{"code", nullptr}}),
       nullptr},
      // No other verb treats a missing route as "unavailable".
      {{"health"}, "GET", "/api/admin/health", Reply::json(404, {{"error", "x"}}), nullptr},
      {{"materialize-repos"}, "POST", "/api/admin/materialize-repos", Reply::json(500, {{"error", "x"}}), nullptr},
      {{"materialize-repos", "--execute"},
       "POST",
       "/api/admin/materialize-repos?execute=true",
       Reply::json(409, {{"error", "x"}}),
       nullptr},
      {{"hard-delete", "t", "--confirm"},
       "DELETE",
       "/api/pages/t?hard=true&confirm=t",
       Reply::json(404, Json::object()),
       nullptr},
      {{"scoring", "--set", "a=1"}, "PUT", "/api/admin/scoring", Reply::json(422, {{"error", "x"}}), nullptr},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, c.reply);
    sb.registry(r2.url());
    auto r = run(c.args);
    if (c.out.is_null()) {
      EXPECT_EQ(r.status, 1) << c.target << " " << c.reply.status;
      EXPECT_EQ(r.out, "");
      Json env = r.err_json();
      EXPECT_EQ(env["data"]["http_status"], c.reply.status) << c.target;
    } else {
      EXPECT_EQ(r.status, 0) << c.target << "\n" << r.err;
      EXPECT_EQ(r.out_json(), c.out) << c.target;
    }
  }

  sb.registry(reg.url());
  // A non-superuser gets the registry's refusal with the FORBIDDEN advice.
  reg.on("GET", "/api/admin/page-stats", Reply::json(403, {{"error", "superuser only"}}));
  auto r = run({"page-stats"});
  EXPECT_EQ(r.status, 1);
  auto hint_codes = codes(r.err_json());
  EXPECT_NE(std::find(hint_codes.begin(), hint_codes.end(), "FORBIDDEN"), hint_codes.end()) << r.err;
}

TEST_F(Admin, CommandLineRejections) {
  for (Args args : {Args{"score", "tool"}, Args{"score", "--adjust", "-5"}, Args{"score", "t", "--adjust", "abc"},
                    // The word after --adjust is its value, an option word too.
                    Args{"score", "t", "--adjust", "--reason", "x"},
                    // Not-a-number and infinity would go out as JSON null.
                    Args{"score", "t", "--adjust", "nan"}, Args{"score", "t", "--adjust", "-inf"},
                    Args{"score", "t", "--adjust", "1", "--adjust", "2"}, Args{"hard-delete"},
                    Args{"hard-delete", "t", "--confirm=true"}, Args{"materialize-repos", "--limit", "-1"},
                    Args{"reattribute-commits", "--limit", "abc"}, Args{"action-log", "--limit", "1.5"},
                    Args{"reindex"}, Args{"lint"}, Args{"feature"}, Args{"scoring", "--set"},
                    Args{"score-list", "--sort", "a", "--sort", "b"}, Args{"no-such-verb"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.size() << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
