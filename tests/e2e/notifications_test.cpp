// `notifications`: the account-wide default and the inbox.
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

// Drives the notifications verb end to end through a fake registry, mostly with run_cases tables
// that pair arguments with the expected method, target, body and printed envelope. Without a
// subcommand the verb reads, sets or clears the account default at /api/me/notify-prefs, and the
// subcommands reach /api/me/notifications and its action routes. The tests cover query order and
// escaping, the unread hint, argument combinations that are refused before any request, and how a
// 404 is split: a 404 without a code ends as status unavailable, while one with a code, like other
// failures, ends in an error envelope.
struct Notifications : testsupport::RegistryTest {};

TEST_F(Notifications, DefaultLevelShowSetClear) {
  const Json ok = {{"status", "ok"}, {"data", {{"ok", true}}}};
  // Every case starts with notifications and expects the ok envelope, except the first, which sets
  // its own reply and printed output. --clear sends default_watch null, and any level text, even
  // loud, is sent as given, whether written as --default x or --default=x.
  run_cases(
      reg, sb, {.before = {"notifications"}, .out = ok},
      {
          VerbCase{{}, "GET", "/api/me/notify-prefs", ""}
              .answers(Reply::json(200, {{"default_watch", "all"}}))
              .prints({{"status", "ok"}, {"data", {{"default_watch", "all"}}}}),
          {{"--clear"}, "PUT", "/api/me/notify-prefs", "{\"default_watch\":null}"},
          {{"--default", "participating"}, "PUT", "/api/me/notify-prefs", "{\"default_watch\":\"participating\"}"},
          {{"--default=loud"}, "PUT", "/api/me/notify-prefs", "{\"default_watch\":\"loud\"}"},
      });
}

// An empty 404 from notify-prefs counts as the route not being deployed: exit 0, and an
// unavailable envelope with the endpoint and a warn hint.
TEST_F(Notifications, DefaultLevelRouteNotDeployedIsUnavailable) {
  reg.on("GET", "/api/me/notify-prefs", Reply::empty(404));
  auto r = sb.run_here({"notifications", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole standard output is compared byte for byte, so the key order, the two-space indent
  // and the final newline are all fixed.
  EXPECT_EQ(r.out, R"({
  "status": "unavailable",
  "data": {
    "endpoint": "/api/me/notify-prefs"
  },
  "hints": [
    {
      "level": "warn",
      "code": "ENDPOINT_NOT_YET_AVAILABLE",
      "message": "notifications (GET/PUT /api/me/notify-prefs) is not live on this registry yet",
      "action": "the verb is wired; retry once the server deploys notify-prefs"
    }
  ]
}
)");
  // A 404 that names a code is the registry's answer, not a missing route.
  reg.reset();
  reg.on("PUT", "/api/me/notify-prefs", Reply::json(404, {{"error", "x"}, {"code", "NOT_FOUND"}}));
  r = sb.run_here({"notifications", "--clear", "--json"});
  // Exit 1 with nothing on standard output; the error envelope on standard error carries
  // http_status 404.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_json()["data"]["http_status"], 404);
}

// Options of the bare verb placed before list are accepted but ignored: the run makes one GET with
// no query and no PUT.
TEST_F(Notifications, InlineOptionsOnlyBeforeTheSubcommand) {
  reg.on("GET", "/api/me/notifications", Reply::json(200, {{"items", Json::array()}}));
  auto r = sb.run_here({"notifications", "--default", "all", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(reg.requests().size(), 1u);
  EXPECT_EQ(reg.requests()[0].target, "/api/me/notifications");

  // Each run must exit 2 with empty output. The cases are --default after list, --default together
  // with --clear, a negative, hexadecimal or word limit, and archive, which is refused.
  for (Args args :
       {Args{"notifications", "list", "--default", "all"}, Args{"notifications", "--default", "all", "--clear"},
        Args{"notifications", "list", "--limit", "-1"}, Args{"notifications", "list", "--limit", "0x10"},
        Args{"notifications", "list", "--limit", "ten"}, Args{"notifications", "archive"}}) {
    auto bad = sb.run_here(args);
    EXPECT_EQ(bad.status, 2) << args[1] << " " << args.back();
    EXPECT_EQ(bad.out, "");
  }
  // Still one request in total, so none of the refused runs reached the registry.
  EXPECT_EQ(reg.requests().size(), 1u);
}

// Whatever order the options come in, the query is built as unread, since, type, limit, sort.
// Values are percent-encoded, so '+', ':', '&' and the space become %2B, %3A, %26 and %20, and a
// limit of 0 is still sent.
TEST_F(Notifications, ListQueryHasFixedOrder) {
  run_cases(reg, sb, {.before = {"notifications", "list"}, .after = {}, .reply = Reply::json(200, Json::array())},
            {
                {{}, "GET", "/api/me/notifications"},
                {{"--unread", "--limit", "20"}, "GET", "/api/me/notifications?unread=1&limit=20"},
                {{"--sort", "oldest", "--unread"}, "GET", "/api/me/notifications?unread=1&sort=oldest"},
                {{"--since", "2024-01-01T00:00:00+02:00"},
                 "GET",
                 "/api/me/notifications?since=2024-01-01T00%3A00%3A00%2B02%3A00"},
                {{"--limit", "0"}, "GET", "/api/me/notifications?limit=0"},
                {{"--sort", "a b", "--type", "new_reply", "--limit", "5", "--since", "x&y", "--unread"},
                 "GET",
                 "/api/me/notifications?unread=1&since=x%26y&type=new_reply&limit=5&sort=a%20b"},
            });
}

// The UNREAD_LOOP hint appears only when unread is a positive integer. A value of 0, -2, the
// string "3", 3.5, a missing field or a non-object body gives no hint, and in every case data is
// the reply unchanged.
TEST_F(Notifications, ListUnreadCountHint) {
  struct Case {
    Json body;
    bool hint;
  };
  std::vector<Case> cases = {
      {{{"unread", 3}, {"items", Json::array()}}, true},
      {{{"unread", 0}}, false},
      {{{"unread", -2}}, false},
      {{{"items", Json::array()}}, false},
      {{{"unread", "3"}}, false},
      {{{"unread", 3.5}}, false},
      {Json::array({1}), false},
  };
  for (auto& c : cases) {
    reg.reset();
    reg.on("GET", "/api/me/notifications?unread=1", Reply::json(200, c.body));
    auto r = sb.run_here({"notifications", "list", "--unread", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"], c.body);
    // hints may be absent; contains guards the index, so a case without hints counts as false.
    bool has = env.contains("hints") && env["hints"][0]["code"] == "UNREAD_LOOP";
    EXPECT_EQ(has, c.hint) << c.body.dump();
    if (c.hint) {
      EXPECT_EQ(env["hints"][0],
                Json({{"level", "info"},
                      {"code", "UNREAD_LOOP"},
                      {"message", "3 unread -- act on them, then mark them read so the next cycle is clean"},
                      {"cmd", "vorn-wiki notifications read <id...>"}}));
    }
  }
}

// Ids are sent as strings exactly as typed, keeping the leading zeros of 007 and the space in "a
// b". --all sends {"all":true} and delete --read sends {"read":true}; restore posts to undismiss
// and delete posts to dismiss.
TEST_F(Notifications, InboxActionsPostTheirBodies) {
  run_cases(reg, sb,
            {.before = {"notifications"},
             .reply = Reply::json(200, {{"changed", 1}}),
             .out = Json({{"status", "ok"}, {"data", {{"changed", 1}}}})},
            {
                {{"read", "12", "13"}, "POST", "/api/me/notifications/read", "{\"ids\":[\"12\",\"13\"]}"},
                {{"read", "--all"}, "POST", "/api/me/notifications/read", "{\"all\":true}"},
                {{"unread", "007"}, "POST", "/api/me/notifications/unread", "{\"ids\":[\"007\"]}"},
                {{"unread", "--all"}, "POST", "/api/me/notifications/unread", "{\"all\":true}"},
                {{"restore", "a b", "c"}, "POST", "/api/me/notifications/undismiss", "{\"ids\":[\"a b\",\"c\"]}"},
                {{"restore", "--all"}, "POST", "/api/me/notifications/undismiss", "{\"all\":true}"},
                {{"delete", "7"}, "POST", "/api/me/notifications/dismiss", "{\"ids\":[\"7\"]}"},
                {{"delete", "--all"}, "POST", "/api/me/notifications/dismiss", "{\"all\":true}"},
                {{"delete", "--read"}, "POST", "/api/me/notifications/dismiss", "{\"read\":true}"},
            });
}

// Each refusal names the rule that was broken. read has its own wording, including one for ids
// combined with --all; unread and restore share the "exactly one" text, and delete adds --read to
// its choices.
TEST_F(Notifications, CombinationErrorsSendNothing) {
  const std::string ids_or_all = "pass notification id(s) from `notifications list`, or --all";
  const std::string exactly_one = "pass notification id(s) from `notifications list`, or --all (exactly one)";
  const std::string delete_one = "pass notification id(s), or --all, or --read (exactly one)";
  run_cases(reg, sb, {.before = {"notifications"}},
            {
                VerbCase{{"read"}}.refuses(ids_or_all),
                VerbCase{{"read", "12", "--all"}}.refuses("pass ids OR --all, not both"),
                VerbCase{{"unread"}}.refuses(exactly_one),
                VerbCase{{"unread", "1", "--all"}}.refuses(exactly_one),
                VerbCase{{"restore", "4", "--all"}}.refuses(exactly_one),
                VerbCase{{"restore"}}.refuses(exactly_one),
                VerbCase{{"delete"}}.refuses(delete_one),
                VerbCase{{"delete", "--all", "--read"}}.refuses(delete_one),
                VerbCase{{"delete", "7", "--read"}}.refuses(delete_one),
                VerbCase{{"delete", "7", "--all"}}.refuses(delete_one),
            });
}

// Six routes, feed-url among them, are each answered first by an empty 404 and then by a 404 body
// without a code. All twelve runs must print the same unavailable envelope, which names the verb
// rather than an endpoint and points to watch.
TEST_F(Notifications, EveryInboxRouteNotDeployedIsUnavailable) {
  const Json hint = {{"level", "warn"},
                     {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                     {"message", "the notifications inbox (GET /api/me/notifications) is not live on this registry "
                                 "yet -- merged to staging, awaiting the prod promote"},
                     {"action", "watch state still works meanwhile: vorn-wiki watch <owner>/<slug>"}};
  const Json unavailable = {{"status", "unavailable"}, {"data", {{"verb", "notifications"}}}, {"hints", {hint}}};
  const std::vector<VerbCase> routes = {
      {{"list"}, "GET", "/api/me/notifications"},
      {{"read", "1"}, "POST", "/api/me/notifications/read"},
      {{"feed-url"}, "GET", "/api/me/notifications/feed-url"},
      {{"unread", "--all"}, "POST", "/api/me/notifications/unread"},
      {{"restore", "1"}, "POST", "/api/me/notifications/undismiss"},
      {{"delete", "--read"}, "POST", "/api/me/notifications/dismiss"},
  };
  // An empty 404 and one without `code` both mean "not served yet".
  for (const Reply& reply : {Reply::empty(404), Reply::json(404, {{"error", "Not Found"}})})
    run_cases(reg, sb, {.before = {"notifications"}, .reply = reply, .out = unavailable}, routes);
}

// A coded 404, a 401 and a plain-text 500 on read --all all end with exit 1.
TEST_F(Notifications, InboxErrorsEndWithErrorEnvelope) {
  const VerbCase read{{"read", "--all"}, "POST", "/api/me/notifications/read"};
  run_cases(reg, sb, {.before = {"notifications"}, .exit = 1},
            {
                VerbCase(read).answers(Reply::json(404, {{"error", "gone"}, {"code", "NOT_FOUND"}})),
                VerbCase(read).answers(Reply::json(401, {{"error", "who"}})),
                VerbCase(read).answers(Reply::text(500, "boom")),
            });
}

// data carries the URL untouched, and an info hint with no cmd field is added beside it.
TEST_F(Notifications, FeedUrlWarnsThatItIsACredential) {
  reg.on("GET", "/api/me/notifications/feed-url", Reply::json(200, {{"url", "https://x.example/feed?t=abc"}}));
  auto r = sb.run_here({"notifications", "feed-url", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["data"], Json({{"url", "https://x.example/feed?t=abc"}}));
  EXPECT_EQ(env["hints"][0],
            Json({{"level", "info"},
                  {"code", "FEED_TOKEN"},
                  {"message", "the URL embeds your personal feed token -- treat it like a credential; it is for feed "
                              "readers (the CLI reads the inbox directly)"}}));
}

TEST_F(Notifications, TransportFailureIsAnError) {
  sb.registry("http://127.0.0.1:1");
  auto r = sb.run_here({"notifications", "list", "--json"});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the start, so a result of 0 means the error begins
  // with the method and the full URL followed by ": ".
  EXPECT_EQ(r.err_json()["data"]["error"].get<std::string>().rfind("GET http://127.0.0.1:1/api/me/notifications: ", 0),
            0u);
}

}  // namespace
