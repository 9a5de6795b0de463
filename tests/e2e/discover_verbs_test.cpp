// `discover`: listings with their hints, probe-or-stub routes, triggers.
#include <gtest/gtest.h>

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

struct Discover : testsupport::RegistryTest {
  // Wraps each call as `discover <args> --json`. reg and sb come from RegistryTest.
  testsupport::RunResult run(Args args) {
    args.insert(args.begin(), "discover");
    args.push_back("--json");
    return sb.run_here(args);
  }
};

// A list cut short: one row of 99, so the truncation hint shows the re-run command.
Json cut_list() {
  // One row shown against a total of 99, so every listing built from it has to add the truncation
  // hint.
  return {{"results", {{{"slug", "a"}}}}, {"total", 99}};
}

TEST_F(Discover, ListingsQueryOrderEncodingAndRerunCommand) {
  struct Case {
    Args args;
    const char* target;
    const char* rerun;
  };
  // Query parameters are percent-encoded (blank %20, "/" %2F, "&" %26) in a fixed order: q, type,
  // sort, limit for search, and limit (20 by default), type, sort for list. popular and stale send
  // limit only when it is given, up to the largest 64-bit value.
  std::vector<Case> cases = {
      {{"search", "-q", "a b/c"}, "/api/search?q=a%20b%2Fc", "vorn-wiki discover search -q a b/c"},
      {{"search", "--limit", "5", "--sort", "new est", "--type", "a&b", "-q", "x"},
       "/api/search?q=x&type=a%26b&sort=new%20est&limit=5",
       "vorn-wiki discover search -q x --sort new est"},
      {{"search", "-q", ""}, "/api/search?q=", "vorn-wiki discover search -q "},
      {{"list"}, "/api/v1/pages?limit=20", "vorn-wiki discover list"},
      {{"list", "--sort", "recent", "--type", "app", "--limit", "0"},
       "/api/v1/pages?limit=0&type=app&sort=recent",
       "vorn-wiki discover list --type app --sort recent"},
      {{"list", "--type", "no such/type"},
       "/api/v1/pages?limit=20&type=no%20such%2Ftype",
       "vorn-wiki discover list --type no such/type"},
      {{"popular"}, "/api/popular", "vorn-wiki discover popular"},
      {{"popular", "--limit", "5"}, "/api/popular?limit=5", "vorn-wiki discover popular"},
      {{"stale"}, "/api/stale", "vorn-wiki discover stale"},
      {{"stale", "--limit", "18446744073709551615"},
       "/api/stale?limit=18446744073709551615",
       "vorn-wiki discover stale"},
  };
  // The re-run command keeps -q and --sort for search, --type and --sort for list, and nothing for
  // popular and stale. It drops the old --limit, then the hint appends "--limit 99 --json", where
  // 99 is the reply's total.
  for (const auto& c : cases) {
    reg.reset();
    reg.on("GET", c.target, Reply::json(200, cut_list()));
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << c.target << "\n" << r.err;
    ASSERT_EQ(reg.requests().size(), 1u) << c.target;
    // Listing GETs send no body.
    EXPECT_TRUE(reg.requests()[0].body.empty());
    Json env = r.out_json();
    EXPECT_EQ(env["data"], cut_list());
    ASSERT_EQ(codes(env), std::vector<std::string>{"TRUNCATED_LIST"}) << c.target;
    EXPECT_EQ(env["hints"][0]["cmd"], std::string(c.rerun) + " --limit 99 --json") << c.target;
    EXPECT_EQ(env["hints"][0]["data"], Json({{"shown", 1}, {"total", 99}}));
  }
}

TEST_F(Discover, HintsOfListingsInOrder) {
  Json row = {{"slug", "tool"}, {"owner", "al"}};
  Json old = {{"slug", "old"}, {"latest_deprecated", "use new"}};
  // "three" shows 3 of 7 rows and includes a deprecated release. "two" has no total, so it
  // triggers no truncation hint.
  Json three = {{"results", {row, old, row}}, {"total", 7}};
  Json two = {{"results", {row, row}}};
  // Hints come in a fixed order: truncation, deprecation, and sort options. The sort-options hint
  // appears only for a search without --sort.
  run_cases(reg, sb, {.before = {"discover"}},
            {
                VerbCase{{"search", "-q", "t"}, "GET", "/api/search?q=t"}
                    .answers(Reply::json(200, three))
                    .hints({"TRUNCATED_LIST", "DEPRECATED_IN_RESULTS", "SORT_OPTIONS"}),
                VerbCase{{"search", "-q", "t", "--sort", "installs"}, "GET", "/api/search?q=t&sort=installs"}
                    .answers(Reply::json(200, three))
                    .hints({"TRUNCATED_LIST", "DEPRECATED_IN_RESULTS"}),
                VerbCase{{"search", "-q", "t"}, "GET", "/api/search?q=t"}.answers(Reply::json(200, two)).hints({}),
                VerbCase{{"list"}, "GET", "/api/v1/pages?limit=20"}
                    .answers(Reply::json(200, three))
                    .hints({"TRUNCATED_LIST", "DEPRECATED_IN_RESULTS"}),
                VerbCase{{"popular"}, "GET", "/api/popular"}
                    .answers(Reply::json(200, three))
                    .hints({"TRUNCATED_LIST", "DEPRECATED_IN_RESULTS"}),
                VerbCase{{"stale"}, "GET", "/api/stale"}
                    .answers(Reply::json(200, Json({{"pages", {row, row, row}}, {"code", "X_NOTE"}, {"hint", "fyi"}})))
                    .hints({"X_NOTE"}),
            });
  reg.reset();
  reg.on("GET", "/api/search?q=t", Reply::json(200, three));
  Json env = run({"search", "-q", "t"}).out_json();
  // The deprecation message counts the 1 deprecated row, then names its slug and deprecation text.
  // The sort hint uses the placeholder <q> instead of the actual query.
  EXPECT_EQ(env["hints"][1]["message"], "1 result(s) have a DEPRECATED latest release: old (use new)");
  EXPECT_EQ(env["hints"][2]["cmd"], "vorn-wiki discover search -q <q> --sort installs");
}

TEST_F(Discover, ListingErrorsEndWithTheErrorEnvelope) {
  // A 404 without `code` is an error here: only find and preview report "unavailable".
  const Reply nope = Reply::json(404, {{"error", "nope"}});
  // Each listing, and triggers too, exits 1 with the error envelope on a code-less 404.
  run_cases(reg, sb, {.before = {"discover"}},
            {
                VerbCase{{"search", "-q", "x"}, "GET", "/api/search?q=x"}.rejected(nope),
                VerbCase{{"list"}, "GET", "/api/v1/pages?limit=20"}.rejected(nope),
                VerbCase{{"popular"}, "GET", "/api/popular"}.rejected(nope),
                VerbCase{{"stale"}, "GET", "/api/stale"}.rejected(nope),
                VerbCase{{"triggers", "a/b"}, "GET", "/api/pages/a/b/triggers"}.rejected(nope),
            });
}

Json unavailable(const std::string& verb, const std::string& endpoint) {
  // Builds the expected unavailable envelope for a verb. It names the missing endpoint and points
  // the user at discover search instead.
  return {{"status", "unavailable"},
          {"data", {{"verb", verb}}},
          {"hints",
           {{{"level", "warn"},
             {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
             {"message", "`" + verb + "` needs " + endpoint + ", which is not live on this registry yet"},
             {"action", "use `vorn-wiki discover search -q <term>` for now"},
             {"cmd", "vorn-wiki discover search -q <term>"}}}}};
}

TEST_F(Discover, FindAndPreviewReportAMissingRouteAsUnavailable) {
  const char* find = "/api/discover/find?triggers=pdf%20to%20text&type=skill&limit=3";
  const char* preview = "/api/discover/preview?triggers=a%2Fb";
  Args find_args{"find", "pdf to text", "--limit", "3", "--type", "skill"};
  Args preview_args{"preview", "a/b"};
  // find sends triggers, type, then limit. An empty, plain-text or code-less JSON 404 is reported
  // as unavailable. A JSON 404 with a "code" key, even a null one, is an error, as are the 405 and
  // the 500. A 200 with no results gets a plain envelope with no hints.
  run_cases(reg, sb, {.before = {"discover"}},
            {
                VerbCase{find_args, "GET", find}
                    .answers(Reply::empty(404))
                    .prints(unavailable("discover find", "GET /api/discover/find?triggers=")),
                VerbCase{find_args, "GET", find}
                    .answers(Reply::text(404, "Not Found"))
                    .prints(unavailable("discover find", "GET /api/discover/find?triggers=")),
                VerbCase{preview_args, "GET", preview}
                    .answers(Reply::json(404, {{"error", "no route"}}))
                    .prints(unavailable("discover preview", "GET /api/discover/preview")),
                VerbCase{find_args, "GET", find}.answers(Reply::json(404, {{"code", nullptr}})).exits(1),
                VerbCase{preview_args, "GET", preview}.answers(Reply::json(405, {{"error", "method"}})).exits(1),
                VerbCase{find_args, "GET", find}.answers(Reply::json(500, {{"error", "boom"}})).exits(1),
                VerbCase{{"find", "x"}, "GET", "/api/discover/find?triggers=x"}
                    .answers(Reply::json(200, {{"results", Json::array()}}))
                    .prints(Json({{"status", "ok"}, {"data", {{"results", Json::array()}}}})),
            });

  reg.reset();
  // A ranking preview carries the catalog's discovery hint with the reply's data.
  Json body = {{"code", "DISCOVERY_PREVIEW"}, {"data", {{"your_rank", 2}, {"results_returned", 9}}}};
  reg.on("GET", "/api/discover/preview?triggers=csv", Reply::json(200, body));
  auto r = run({"preview", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json env = r.out_json();
  EXPECT_EQ(env["data"], body);
  ASSERT_EQ(codes(env), std::vector<std::string>{"DISCOVERY_PREVIEW"});
  // The hint message is built from the reply's data: your_rank 2 and results_returned 9 become "#2
  // among 9".
  EXPECT_EQ(env["hints"][0]["message"], "discovery preview: you rank #2 among 9 results for your triggers");
}

TEST_F(Discover, TriggersShowAddThenRemove) {
  // Shown with a GET; the slug's blank is encoded.
  reg.on("GET", "/api/pages/me/my%20page/triggers", Reply::json(200, {{"triggers", {"a"}}}));
  auto r = run({"triggers", "me/my page"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json({{"triggers", {"a"}}}));

  // Added first, removed second; the envelope shows the removal's reply.
  reg.reset();
  reg.on("POST", "/api/pages/al/t/triggers", Reply::json(201, {{"step", "added"}}));
  reg.on("DELETE", "/api/pages/al/t/triggers", Reply::json(200, {{"step", "removed"}}));
  // All --add values, including the empty one and the duplicate, go in one POST in the order
  // given, and all --remove values go in one DELETE sent after it. The envelope shows only the
  // DELETE's reply.
  r = run({"triggers", "al/t", "--add", "pdf", "", "--remove", "x", "--add", "pdf", "--remove", "pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"triggers":["pdf","","pdf"]})");
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].body, R"({"triggers":["x","pdf"]})");
  EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"step", "removed"}}}}));

  // Only a removal: one DELETE.
  reg.reset();
  // "t" has no owner part, so the whole reference is used as the path segment.
  reg.on("DELETE", "/api/pages/t/triggers", Reply::json(200, {{"step", "removed"}}));
  r = run({"triggers", "t", "--remove", "old"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(reg.requests().size(), 1u);

  // A refused addition removes nothing.
  reg.reset();
  reg.on("POST", "/api/pages/al/t/triggers", Reply::json(403, {{"error", "not yours"}}));
  // The POST's 403 ends the verb with exit 1 before the DELETE is sent.
  r = run({"triggers", "al/t", "--add", "a", "--remove", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["http_status"], 403);
  ASSERT_EQ(reg.requests().size(), 1u);
  EXPECT_EQ(reg.requests()[0].method, "POST");
}

TEST_F(Discover, CommandLineRejections) {
  // Each case is a usage error (exit 2). They include missing values or arguments, a negative or
  // non-numeric limit, 18446744073709551616 (one more than the largest 64-bit value), a repeated
  // -q, and an unknown subverb. None of them may send a request.
  for (Args args : {Args{"search"}, Args{"search", "--query"}, Args{"popular", "--limit", "-1"},
                    Args{"stale", "--limit", "x"}, Args{"list", "--limit", "18446744073709551616"}, Args{"find"},
                    Args{"preview"}, Args{"triggers"}, Args{"search", "-q", "a", "-q", "b"},
                    // The words after --add are all values: no page is named,
                    // so nothing may be changed on the last word's page.
                    Args{"triggers", "--add", "a", "b"}, Args{"triggers", "--remove", "x"}, Args{"nope"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.size() << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
