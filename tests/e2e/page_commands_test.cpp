// `page` verbs of one or two requests: create, star, stars, highfive,
// stats, health, trending, delete/undelete, and the parser's refusals.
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

// Runs the page verbs end to end against a fake registry and checks the requests they send and the
// envelopes they print. Most tests are run_cases tables keyed by the arguments after page; the
// others call run_here with page(), which puts page in front of the given arguments and appends
// --json. The tests cover create's body key order and its ORG_NOT_APPLIED warning, the escaping of
// page references in paths, trending's own not-deployed rule, highfive's lookup-then-react
// sequence, the --confirm guard on delete, and parser refusals that exit 2 without sending
// anything.
struct PageCommands : testsupport::RegistryTest {
  Args page(Args rest) {
    Args args{"page"};
    args.insert(args.end(), rest.begin(), rest.end());
    args.push_back("--json");
    return args;
  }
};

// In all three cases the body keys come out as slug, type, title, brief, version, then org and
// visibility when given. The title is derived from the slug (demo-app becomes "Demo App") unless
// it is passed, even as "", the version defaults to 0.1.0, and --type is sent without any check.
TEST_F(PageCommands, CreateBodyKeysInOrder) {
  const Json page = {{"page", {{"owner", "acme"}, {"slug", "s"}}}};
  run_cases(
      reg, sb,
      {.before = {"page", "create"}, .reply = Reply::json(201, page), .out = Json({{"status", "ok"}, {"data", page}})},
      {
          {{"demo-app", "--type", "app", "--brief", "x"},
           "POST",
           "/api/pages",
           R"({"slug":"demo-app","type":"app","title":"Demo App","brief":"x","version":"0.1.0"})"},
          {{"demo-app", "--brief", "x", "--type", "anything", "--private", "--title", "", "--version", "2.0.0"},
           "POST",
           "/api/pages",
           R"({"slug":"demo-app","type":"anything","title":"","brief":"x","version":"2.0.0","visibility":"private"})"},
          {{"s", "--type", "skill", "--brief", "b c", "--private", "--org", "acme", "--title", "T"},
           "POST",
           "/api/pages",
           R"({"slug":"s","type":"skill","title":"T","brief":"b c","version":"0.1.0","org":"acme","visibility":"private"})"},
      });
}

// The warning depends on the reply's page.owner and page.slug: a matching owner gives no hint,
// while any other owner gives a warn hint whose cmd moves <owner>/<slug> to the requested org.
TEST_F(PageCommands, CreateWarnsWhenTheOrgWasNotApplied) {
  struct Case {
    const char* org;
    Json reply;
    std::optional<std::string> owner;  // nullopt: no hint
    std::string cmd;
  };
  // An owner that is missing or not a string counts as "" and still triggers the warning, and the
  // slug then falls back to the requested demo. The comparison is case-sensitive, so org ACME
  // against owner acme also warns.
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
    reg.reset();
    reg.on("POST", "/api/pages", Reply::json(201, c.reply));
    auto r = sb.run_here(page({"create", "demo", "--type", "app", "--brief", "b", "--org", c.org}));
    ASSERT_EQ(r.status, 0) << r.err;
    Json env = r.out_json();
    // data is the reply as received; the hint goes in hints, beside data.
    EXPECT_EQ(env["data"], c.reply);
    if (!c.owner) {
      EXPECT_FALSE(env.contains("hints")) << env.dump();
      continue;
    }
    // Exactly one hint, whose message quotes the requested org and the actual owner.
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
  reg.reset();
  reg.on("POST", "/api/pages", Reply::json(409, {{"error", "taken"}, {"code", "SLUG_TAKEN"}}));
  auto r = sb.run_here(page({"create", "demo", "--type", "app", "--brief", "b", "--org", "acme"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The error data holds the HTTP status together with the parsed reply body.
  EXPECT_EQ(r.err_json()["data"],
            Json({{"http_status", 409}, {"response", {{"error", "taken"}, {"code", "SLUG_TAKEN"}}}}));
}

// A page reference is split at its first slash and each part is percent-encoded: "o/a/b" keeps a/b
// as one segment with %2F, "my org" becomes my%20org, ".." is sent as %2E%2E, and a single word
// stays one segment. star sends {} with POST and no body with DELETE, and trending puts limit
// before type.
TEST_F(PageCommands, SingleRequestVerbsTargetsAndBodies) {
  Json reply = {{"items", Json::array()}, {"n", 1}};
  run_cases(reg, sb,
            {.before = {"page"}, .reply = Reply::json(200, reply), .out = Json({{"status", "ok"}, {"data", reply}})},
            {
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
            });
}

// The three trending cases that end with exit 0 are 404s without a code: an empty body, JSON
// without a code, and HTML text. A 404 whose code is null, a 405, and the failures of the other
// verbs, 404s included, end with the shared exit 1.
TEST_F(PageCommands, ErrorAndNotDeployedEndings) {
  const Json unavailable = {{"status", "unavailable"},
                            {"data", {{"endpoint", "/api/trending"}}},
                            {"hints",
                             {{{"level", "warn"},
                               {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                               {"message", "/api/trending is not live on this registry yet"},
                               {"action", "use `vorn-wiki discover popular` for now"},
                               {"cmd", "vorn-wiki discover popular"}}}}};
  const VerbCase trending{{"trending"}, "GET", "/api/trending"};
  run_cases(
      reg, sb, {.before = {"page"}, .exit = 1, .out = unavailable, .quiet = true},
      {
          // Only trending knows the not-deployed rule.
          VerbCase(trending).answers(Reply::empty(404)).exits(0),
          VerbCase{{"trending", "--limit", "3"}, "GET", "/api/trending?limit=3"}
              .answers(Reply::json(404, {{"error", "nope"}}))
              .exits(0),
          VerbCase(trending).answers(Reply::text(404, "<html>")).exits(0),
          VerbCase(trending).answers(Reply::json(404, {{"code", nullptr}})),
          VerbCase(trending).answers(Reply::json(405, {{"error", "x"}})),
          VerbCase{{"star", "a/b"}, "POST", "/api/pages/a/b/star"}.answers(Reply::empty(404)),
          VerbCase{{"star", "a/b", "--remove"}, "DELETE", "/api/pages/a/b/star"}.answers(
              Reply::json(401, {{"error", "login"}})),
          VerbCase{{"stars"}, "GET", "/api/me/stars"}.answers(Reply::empty(404)),
          VerbCase{{"health", "a/b"}, "GET", "/api/pages/a/b/health"}.answers(Reply::json(500, {{"error", "boom"}})),
          VerbCase{{"stats", "a/b"}, "GET", "/api/pages/a/b"}.answers(Reply::json(404, {{"error", "no page"}})),
      });
}

// A stats reply with the code BREADCRUMBS_AVAILABLE yields one hint whose cmd repeats the
// reference as typed, so "al ice/demo" stays unescaped there while the request path escapes it.
TEST_F(PageCommands, StatsHintsNameThePageAsTyped) {
  Json reply = {{"code", "BREADCRUMBS_AVAILABLE"}, {"data", {{"count", 2}}}};
  for (std::string ref : {"demo", "al ice/demo"}) {
    reg.reset();
    reg.on("GET", ref == "demo" ? "/api/pages/demo" : "/api/pages/al%20ice/demo", Reply::json(200, reply));
    auto r = sb.run_here(page({"stats", ref}));
    ASSERT_EQ(r.status, 0) << r.err;
    Json env = r.out_json();
    EXPECT_EQ(env["data"], reply);
    // Once, naming this page (the catalog's own copy would say <owner>/<slug>).
    ASSERT_EQ(env["hints"].size(), 1u) << env.dump();
    EXPECT_EQ(env["hints"][0]["cmd"], "vorn-wiki breadcrumb list " + ref);
  }
}

TEST_F(PageCommands, HighfiveLooksUpThePageThenReacts) {
  auto lookup = [](const Json& page) {
    // A string is a body sent as it is (JSON cannot carry every number).
    return testsupport::Route{"GET", "/api/pages/a/b%20c",
                              page.is_string() ? Reply::text(200, page.get<std::string>(), "application/json")
                                               : Reply::json(200, page)};
  };
  // Builds a case that first looks the page up and then sends the reaction; the reference "a/b c"
  // is escaped to a/b%20c only in the lookup path.
  auto highfive = [&](Args extra, const Json& page, const char* method, const char* body) {
    Args args{"highfive", "a/b c"};
    args.insert(args.end(), extra.begin(), extra.end());
    return VerbCase{args, method, "/api/reactions", body}.looks_up(lookup(page));
  };
  // target_id is taken from page.id when page has an id field, otherwise from the top-level id,
  // otherwise it is null. A page.id present as null, or any JSON value such as {"k":1}, is sent as
  // it is. --note adds a note, and --remove switches to DELETE with the same body.
  run_cases(
      reg, sb,
      {.before = {"page"},
       .out = Json({{"status", "ok"}, {"data", {{"ok", true}}}}),
       .check =
           [](const VerbCase&, const testsupport::Exchange& x) {
             // The last recorded request is the reaction that follows the lookup, and it must be
             // sent as JSON.
             EXPECT_EQ(x.requests.back().header("content-type"), "application/json");
           }},
      {
          highfive({}, {{"page", {{"id", 7}}}, {"id", 9}}, "POST", R"({"target_type":"page","target_id":7})"),
          highfive({}, {{"id", "p-9"}}, "POST", R"({"target_type":"page","target_id":"p-9"})"),
          highfive({}, {{"page", {{"title", "t"}}}, {"id", 9}}, "POST", R"({"target_type":"page","target_id":9})"),
          highfive({}, {{"page", {{"id", nullptr}}}, {"id", 9}}, "POST", R"({"target_type":"page","target_id":null})"),
          highfive({}, {{"name", "x"}}, "POST", R"({"target_type":"page","target_id":null})"),
          highfive({}, Json::array({1}), "POST", R"({"target_type":"page","target_id":null})"),
          // An id too large for a double is not a number JSON can carry.
          highfive({}, R"({"page":{"id":1e999}})", "POST", R"({"target_type":"page","target_id":null})"),
          highfive({"--note", "hi"}, {{"page", {{"id", {{"k", 1}}}}}}, "POST",
                   R"({"target_type":"page","target_id":{"k":1},"note":"hi"})"),
          highfive({"--remove", "--note", "hi"}, {{"page", {{"id", 7}}}}, "DELETE",
                   R"({"target_type":"page","target_id":7,"note":"hi"})"),
          highfive({"--remove"}, {{"page", {{"id", 7}}}}, "DELETE", R"({"target_type":"page","target_id":7})"),
      });
}

// A failed lookup ends with its own error and no reaction request; a failed reaction reports the
// reaction's status and body.
TEST_F(PageCommands, HighfiveFailedLookupSendsNoReaction) {
  reg.on("GET", "/api/pages/a/b", Reply::json(404, {{"error", "no page"}, {"code", "NOT_FOUND"}}));
  auto r = sb.run_here(page({"highfive", "a/b"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["http_status"], 404);
  // Only the lookup was sent.
  EXPECT_EQ(reg.requests().size(), 1u);

  reg.reset();
  reg.on("GET", "/api/pages/a/b", Reply::json(200, {{"id", 1}}));
  reg.on("POST", "/api/reactions", Reply::json(409, {{"error", "already"}}));
  r = sb.run_here(page({"highfive", "a/b"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"], Json({{"http_status", 409}, {"response", {{"error", "already"}}}}));
}

// delete requires --confirm for both soft and hard deletes. --hard adds hard=true and a confirm
// parameter that repeats the full reference with its slash encoded as %2F; undelete needs no
// confirmation, and its 404 ends as an exit-1 error.
TEST_F(PageCommands, DeleteAndUndeleteGoThroughTheRepositoryRunner) {
  const std::string refusal = "refusing to delete without --confirm. Re-run with --confirm.";
  run_cases(reg, sb, {.before = {"page"}, .out = Json({{"status", "ok"}, {"data", {{"ok", true}}}})},
            {
                {{"delete", "a/b", "--confirm"}, "DELETE", "/api/pages/a/b", ""},
                {{"delete", "my org/x", "--hard", "--confirm"},
                 "DELETE",
                 "/api/pages/my%20org/x?hard=true&confirm=my%20org%2Fx",
                 ""},
                {{"undelete", "a/b c"}, "POST", "/api/pages/a/b%20c/undelete", "{}"},
                // Without --confirm nothing is sent, for a soft delete too.
                VerbCase{{"delete", "a/b"}}.refuses(refusal),
                VerbCase{{"delete", "a/b", "--hard"}}.refuses(refusal),
                VerbCase{{"undelete", "a/b"}, "POST", "/api/pages/a/b/undelete"}
                    .answers(Reply::json(404, {{"error", "not deleted"}}))
                    .exits(1),
            });
}

// Every entry is a usage error: a missing required option or argument, a repeated single-use
// option, a value given to a flag, a limit that is not a plain non-negative integer in range,
// surplus arguments, or an unknown or wrongly capitalised verb. Each must exit 2 with no output.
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
    auto r = sb.run_here(page(args));
    EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(r.out, "");
  }
  // Checked once after the loop: none of the refused runs sent a request.
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
