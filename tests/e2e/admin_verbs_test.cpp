// `admin`: every verb's request, the local refusals, the dry-run hint and
// the "unavailable" answers of the routes a registry may lack.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"
#include "verb_table.hpp"

using testsupport::codes;
using testsupport::Reply;
using testsupport::run_cases;
using testsupport::VerbCase;

namespace {

using Args = std::vector<std::string>;

// run puts the admin command in front and --json at the end, so each test names only the verb and
// its arguments.
struct Admin : testsupport::RegistryTest {
  testsupport::RunResult run(Args args) {
    args.insert(args.begin(), "admin");
    args.push_back("--json");
    return sb.run_here(args);
  }
};

// Runs every verb once against a 200 reply; each case gives the arguments, the expected method,
// the route with its query string and the expected body.
TEST_F(Admin, EveryVerbsRequest) {
  // Only materialize-repos and reattribute-commits without --execute must carry this hint code;
  // every other case expects none.
  const std::vector<std::string> dry{"DRY_RUN"};
  // The table pins down these rules. A reference owner/slug puts the owner in the body and the
  // slug in the route: a/b/c gives owner a and slug b%2Fc, .. goes out as %2E%2E, a leading slash
  // gives an empty owner, and no slash omits the owner. Numbers are normalised: +2.5e1 becomes
  // 25.0, 1e-400 becomes 0.0 and 99999999999999999999 becomes 1e+20. In --set, a repeated key
  // keeps its last value and an empty key is kept.
  run_cases(
      reg, sb,
      {.before = {"admin"},
       .reply = Reply::json(200, {{"done", true}}),
       .data = Json({{"done", true}}),
       .hint_codes = std::vector<std::string>{}},
      {
          {{"page-stats"}, "GET", "/api/admin/page-stats", ""},
          {{"score", "alice/tool", "--adjust", "-50"},
           "POST",
           "/api/admin/pages/tool/score",
           R"({"adjustment":-50.0,"owner":"alice"})"},
          {{"score", "tool", "--adjust=-50", "--reason", "spam"},
           "POST",
           "/api/admin/pages/tool/score",
           R"({"adjustment":-50.0,"reason":"spam"})"},
          {{"score", "--reason", "", "--adjust", "5", "a/b/c"},
           "POST",
           "/api/admin/pages/b%2Fc/score",
           R"({"adjustment":5.0,"reason":"","owner":"a"})"},
          {{"score", "/tool", "--adjust", "+2.5e1"},
           "POST",
           "/api/admin/pages/tool/score",
           R"({"adjustment":25.0,"owner":""})"},
          {{"score", "al/..", "--adjust", "1"},
           "POST",
           "/api/admin/pages/%2E%2E/score",
           R"({"adjustment":1.0,"owner":"al"})"},
          {{"score", "tool", "--adjust", "1e-400"}, "POST", "/api/admin/pages/tool/score", R"({"adjustment":0.0})"},
          {{"hard-delete", "alice/tool", "--confirm"},
           "DELETE",
           "/api/pages/alice/tool?hard=true&confirm=alice%2Ftool",
           ""},
          {{"hard-delete", "--confirm", "my tool"}, "DELETE", "/api/pages/my%20tool?hard=true&confirm=my%20tool", ""},
          {{"crawl"}, "POST", "/api/admin/crawl", "{}"},
          {{"health"}, "GET", "/api/admin/health", ""},
          {{"duplicate-slugs"}, "GET", "/api/admin/duplicate-slugs", ""},
          {{"owners-audit"}, "GET", "/api/admin/owners/audit", ""},
          VerbCase{{"materialize-repos"}, "POST", "/api/admin/materialize-repos", "{}"}.hints(dry),
          VerbCase{{"materialize-repos", "--limit", "10"}, "POST", "/api/admin/materialize-repos?limit=10", "{}"}.hints(
              dry),
          {{"materialize-repos", "--limit", "10", "--execute"},
           "POST",
           "/api/admin/materialize-repos?execute=true&limit=10",
           "{}"},
          VerbCase{{"reattribute-commits", "--limit", "0"}, "POST", "/api/admin/reattribute-commits?limit=0", "{}"}
              .hints(dry),
          {{"reattribute-commits", "--execute"}, "POST", "/api/admin/reattribute-commits?execute=true", "{}"},
          {{"reindex", "alice/tool"}, "POST", "/api/admin/reindex/tool", "{}"},
          {{"reindex", "a b"}, "POST", "/api/admin/reindex/a%20b", "{}"},
          {{"reindex", "x/.."}, "POST", "/api/admin/reindex/%2E%2E", "{}"},
          {{"lint", "alice/my tool"}, "GET", "/api/pages/alice/my%20tool/health", ""},
          {{"score-list"}, "GET", "/api/admin/score", ""},
          {{"score-list", "--filter", "boosted", "--sort", "installs"},
           "GET",
           "/api/admin/score?sort=installs&filter=boosted",
           ""},
          {{"score-list", "--filter", "a b"}, "GET", "/api/admin/score?filter=a%20b", ""},
          {{"scoring"}, "GET", "/api/admin/scoring", ""},
          {{"scoring", "--set", "stars=3", "installs=2.5", "--set", "views=1e3", "x=+7", "=-0", "stars=2"},
           "PUT",
           "/api/admin/scoring",
           R"({"weights":{"stars":2,"installs":2.5,"views":1000.0,"x":7,"":0}})"},
          {{"scoring", "--set", "big=99999999999999999999", "neg=-.5"},
           "PUT",
           "/api/admin/scoring",
           R"({"weights":{"big":1e+20,"neg":-0.5}})"},
          {{"feature", "alice/tool"}, "POST", "/api/pages/alice/tool/feature", R"({"action":"boost"})"},
          {{"feature", "alice/tool", "--suppress"},
           "POST",
           "/api/pages/alice/tool/feature",
           R"({"action":"suppress"})"},
          {{"feature", "--clear", "t"}, "POST", "/api/pages/t/feature", R"({"action":"clear"})"},
          {{"action-log"}, "GET", "/api/admin/action-log?limit=50", ""},
          {{"action-log", "alice/tool", "--limit", "5"},
           "GET",
           "/api/admin/action-log?limit=5&target=alice%2Ftool",
           ""},
          {{"action-log", "tool"}, "GET", "/api/admin/action-log?limit=50&target=tool", ""},
      });
  // A second pass checks a header instead of a route: the crawl request, sent with the body {},
  // must declare JSON.
  run_cases(reg, sb,
            {.before = {"admin"},
             .reply = Reply::json(200, {{"done", true}}),
             .check =
                 [](const VerbCase&, const testsupport::Exchange& x) {
                   EXPECT_EQ(x.requests[0].header("content-type"), "application/json");
                 }},
            {{{"crawl"}, "POST", "/api/admin/crawl"}});
}

// Each case gives only arguments and the expected refusal. Words are checked in order, so ok=1
// stars reports the missing =, and stars=x nokey reports the bad number first. Only the first =
// splits a pair, hence the value b=c.
TEST_F(Admin, LocalRefusalsSendNothing) {
  run_cases(
      reg, sb, {.before = {"admin"}},
      {
          VerbCase{{"hard-delete", "alice/tool"}}.refuses("refusing to hard-delete without --confirm"),
          VerbCase{{"feature", "t", "--boost", "--clear"}}.refuses("pass only one of --boost / --suppress / --clear"),
          VerbCase{{"feature", "t", "--boost", "--suppress", "--clear"}}.refuses(
              "pass only one of --boost / --suppress / --clear"),
          VerbCase{{"scoring", "--set", "ok=1", "stars"}}.refuses("--set expects key=value, got 'stars'"),
          VerbCase{{"scoring", "--set", "stars=x", "nokey"}}.refuses("weight 'stars' must be a number, got 'x'"),
          VerbCase{{"scoring", "--set", "a=b=c"}}.refuses("weight 'a' must be a number, got 'b=c'"),
          VerbCase{{"scoring", "--set", "a="}}.refuses("weight 'a' must be a number, got ''"),
          VerbCase{{"scoring", "--set", "a=0x10"}}.refuses("weight 'a' must be a number, got '0x10'"),
          // JSON has no infinity or not-a-number: sending them would turn the
          // weight into null.
          VerbCase{{"scoring", "--set", "stars=inf"}}.refuses("weight 'stars' must be a number, got 'inf'"),
          VerbCase{{"scoring", "--set", "stars=NaN"}}.refuses("weight 'stars' must be a number, got 'NaN'"),
          VerbCase{{"scoring", "--set", "stars=1e400"}}.refuses("weight 'stars' must be a number, got '1e400'"),
          // An empty slug would address another route.
          VerbCase{{"reindex", "alice/"}}.refuses("'alice/' names no page: the owner and the slug must not be empty"),
          VerbCase{{"score", "alice/", "--adjust", "1"}}.refuses(
              "'alice/' names no page: the owner and the slug must not be empty"),
      });
}

// Only score-list and feature turn a 404 into an unavailable answer, and only when the reply names
// no error code. A JSON error without a code, an empty body or plain text prints the stub; a 404
// with a code or a null code, or a 405, ends with status 1.
TEST_F(Admin, UnavailableRoutesAndErrorReplies) {
  // The stub expected for score-list: status unavailable, the route it tried, and one warning hint
  // with its advice.
  Json score_list_stub = {{"status", "unavailable"},
                          {"data", {{"endpoint", "/api/admin/score"}}},
                          {"hints",
                           {{{"level", "warn"},
                             {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                             {"message", "the scoring dashboard (GET /api/admin/score) is not live yet"},
                             {"action", "use `vorn-wiki admin score <slug> --adjust N` to set a manual score; the "
                                        "list/sort view is server-pending"}}}}};
  // The stub echoes the reference as typed, space included, while the route sends it as my%20tool.
  Json feature_stub = {
      {"status", "unavailable"},
      {"data", {{"reference", "alice/my tool"}}},
      {"hints",
       {{{"level", "warn"},
         {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
         {"message", "featuring (POST /api/pages/:owner/:slug/feature) is not live yet"},
         {"action", "use `vorn-wiki admin score` to nudge ranking via the manual score adjustment for now"}}}}};
  // unavailable expects the given JSON printed; error expects exit status 1.
  auto unavailable = [](VerbCase c, const Reply& reply, const Json& out) { return c.answers(reply).prints(out); };
  auto error = [](VerbCase c, const Reply& reply) { return c.answers(reply).exits(1); };
  const VerbCase score_list{{"score-list"}, "GET", "/api/admin/score"};
  const VerbCase feature{{"feature", "alice/my tool"}, "POST", "/api/pages/alice/my%20tool/feature"};
  run_cases(
      reg, sb, {.before = {"admin"}},
      {
          unavailable(score_list, Reply::json(404, {{"error", "no route"}}), score_list_stub),
          unavailable(score_list, Reply::empty(404), score_list_stub),
          error(score_list, Reply::json(404, {{"error", "x"}, {"code", "NOT_FOUND"}})),
          error(score_list, Reply::json(405, {{"error", "x"}})),
          unavailable(feature, Reply::text(404, "Not Found"), feature_stub),
          error(feature, Reply::json(404, {{"code", nullptr}})),
          // No other verb treats a missing route as "unavailable".
          error({{"health"}, "GET", "/api/admin/health"}, Reply::json(404, {{"error", "x"}})),
          error({{"materialize-repos"}, "POST", "/api/admin/materialize-repos"}, Reply::json(500, {{"error", "x"}})),
          error({{"materialize-repos", "--execute"}, "POST", "/api/admin/materialize-repos?execute=true"},
                Reply::json(409, {{"error", "x"}})),
          error({{"hard-delete", "t", "--confirm"}, "DELETE", "/api/pages/t?hard=true&confirm=t"},
                Reply::json(404, Json::object())),
          error({{"scoring", "--set", "a=1"}, "PUT", "/api/admin/scoring"}, Reply::json(422, {{"error", "x"}})),
      });

  reg.reset();
  // A non-superuser gets the registry's refusal with the FORBIDDEN advice.
  reg.on("GET", "/api/admin/page-stats", Reply::json(403, {{"error", "superuser only"}}));
  // A 403 must end with status 1 and carry FORBIDDEN among the hint codes read from the error
  // output; the error text is shown when the check fails.
  auto r = run({"page-stats"});
  EXPECT_EQ(r.status, 1);
  auto hint_codes = codes(r.err_json());
  EXPECT_NE(std::find(hint_codes.begin(), hint_codes.end(), "FORBIDDEN"), hint_codes.end()) << r.err;
}

// Usage errors must exit with status 2, print nothing on standard output and, as checked after the
// loop, leave the request list empty.
TEST_F(Admin, CommandLineRejections) {
  // These include a score without a page or without --adjust, an --adjust that is not a finite
  // number or is given twice, --confirm with a value, a negative, fractional or non-numeric limit,
  // a verb missing its page, --set with no pair, --sort given twice, and an unknown verb.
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
    // The verb, the argument count and the error output tell which case failed.
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.size() << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
