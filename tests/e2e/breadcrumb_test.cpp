// `breadcrumb`: list, post, approve, reject, follow and pin.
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

struct Breadcrumb : testsupport::RegistryTest {};

TEST_F(Breadcrumb, RoutesMethodsAndBodies) {
  // Each row is prepended with "breadcrumb" and answered with 200 {"id":42}, and its output must
  // be the ok envelope. Path segments are percent-encoded: "my org" becomes my%20org, an id "a/b"
  // becomes a%2Fb, and ".." becomes %2E%2E. Body keys come out as label, target_url, category
  // whatever the option order, and the target URL is passed through unchecked. Writes send "{}".
  // --remove turns follow and pin into a DELETE with no body, before or after the id.
  run_cases(reg, sb,
            {.before = {"breadcrumb"},
             .reply = Reply::json(200, {{"id", 42}}),
             .out = Json({{"status", "ok"}, {"data", {{"id", 42}}}})},
            {
                {{"list", "alice/tool"}, "GET", "/api/pages/alice/tool/breadcrumbs", ""},
                {{"list", "my org/t"}, "GET", "/api/pages/my%20org/t/breadcrumbs", ""},
                {{"post", "alice/tool", "--label", "See also"},
                 "POST",
                 "/api/pages/alice/tool/breadcrumbs",
                 R"({"label":"See also"})"},
                {{"post", "alice/tool", "--category", "fork", "--label", "L", "--target-url", "not a url"},
                 "POST",
                 "/api/pages/alice/tool/breadcrumbs",
                 R"({"label":"L","target_url":"not a url","category":"fork"})"},
                {{"post", "alice/tool", "--label", "L", "--category", "tutorial"},
                 "POST",
                 "/api/pages/alice/tool/breadcrumbs",
                 R"({"label":"L","category":"tutorial"})"},
                {{"approve", "42"}, "PUT", "/api/breadcrumbs/42/approve", "{}"},
                {{"reject", "a/b"}, "PUT", "/api/breadcrumbs/a%2Fb/reject", "{}"},
                {{"follow", "x y"}, "POST", "/api/breadcrumbs/x%20y/follow", "{}"},
                {{"follow", "42", "--remove"}, "DELETE", "/api/breadcrumbs/42/follow", ""},
                {{"pin", "42"}, "POST", "/api/breadcrumbs/42/pin", "{}"},
                {{"pin", "--remove", "42"}, "DELETE", "/api/breadcrumbs/42/pin", ""},
                {{"approve", ".."}, "PUT", "/api/breadcrumbs/%2E%2E/approve", "{}"},
            });
}

// A pending answer that also carries canApprove true must stay in data unchanged and add a warn
// hint first in the hints list.
TEST_F(Breadcrumb, PendingPostCarriesApprovalAdvice) {
  Json answer = {{"id", 9}, {"pending", true}, {"canApprove", true}};
  reg.on("POST", "/api/pages/alice/tool/breadcrumbs", Reply::json(201, answer));
  auto r = sb.run_here({"breadcrumb", "post", "alice/tool", "--label", "L", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["data"], answer);
  ASSERT_GE(env["hints"].size(), 1u);
  EXPECT_EQ(
      env["hints"][0],
      Json({{"level", "warn"},
            {"code", "BREADCRUMB_PENDING"},
            {"message", "breadcrumb posted, but PENDING approval -- it is not a live/clickable link yet (it shows "
                        "as a 'pending approval' badge until approved)."},
            {"action", "you own/co-own the target page, so you can approve it yourself: vorn-wiki breadcrumb "
                       "approve <id>"},
            {"cmd", "vorn-wiki breadcrumb approve <id>"}}));

  // Not pending, or a body that is not JSON: emitted unchanged, no advice.
  for (const Reply& reply : {Reply::json(200, {{"pending", "true"}}), Reply::text(200, "queued")}) {
    // Reset so the route answers with this iteration's reply alone. The string "true" is not the
    // boolean, so it counts as not pending.
    reg.reset();
    reg.on("POST", "/api/pages/alice/tool/breadcrumbs", reply);
    r = sb.run_here({"breadcrumb", "post", "alice/tool", "--label", "L", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    env = r.out_json();
    EXPECT_FALSE(env.contains("hints")) << r.out;
  }
  // env still holds the last run, the plain-text reply, so a body that is not JSON is wrapped as
  // {"raw": text}.
  EXPECT_EQ(env["data"], Json({{"raw", "queued"}}));
}

TEST_F(Breadcrumb, ErrorsOnEveryRoute) {
  // A 404 without `code` is still an error here: no route is "unavailable".
  const Reply nope = Reply::json(404, {{"error", "nope"}});
  // Each route's 404 must fail the command, not be treated as an absent feature.
  run_cases(reg, sb, {.before = {"breadcrumb"}},
            {
                VerbCase{{"post", "a/b", "--label", "L"}, "POST", "/api/pages/a/b/breadcrumbs"}.rejected(nope),
                VerbCase{{"list", "a/b"}, "GET", "/api/pages/a/b/breadcrumbs"}.rejected(nope),
                VerbCase{{"pin", "1", "--remove"}, "DELETE", "/api/breadcrumbs/1/pin"}.rejected(nope),
            });
}

TEST_F(Breadcrumb, UsageErrors) {
  // Each must exit 2 and print nothing. The cases are: a missing --label, a category in the wrong
  // case ("Fork"), an unknown category ("forks"), list or approve without their positional, and
  // follow --remove without an id.
  for (Args args :
       {Args{"breadcrumb", "post", "a/b"}, Args{"breadcrumb", "post", "a/b", "--label", "L", "--category", "Fork"},
        Args{"breadcrumb", "post", "a/b", "--label", "L", "--category", "forks"}, Args{"breadcrumb", "list"},
        Args{"breadcrumb", "approve"}, Args{"breadcrumb", "follow", "--remove"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
  }
  // The refusal of a bad category names the allowed ones, with "related" listed before "tutorial".
  auto r = sb.run_here({"breadcrumb", "post", "a/b", "--label", "L", "--category", "Fork"});
  EXPECT_NE(r.err.find("related"), std::string::npos) << r.err;
  EXPECT_LT(r.err.find("related"), r.err.find("tutorial")) << r.err;
  // No usage error above may reach the registry.
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
