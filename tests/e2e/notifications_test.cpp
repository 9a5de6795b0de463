// `notifications`: the account-wide default and the inbox.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::Sandbox;

namespace {

using Args = std::vector<std::string>;

struct Notifications : testsupport::RegistryTest {};

TEST_F(Notifications, DefaultLevelShowSetClear) {
  struct Case {
    Args args;
    const char* method;
    const char* body;
  };
  std::vector<Case> cases = {
      {{"notifications"}, "GET", ""},
      {{"notifications", "--clear"}, "PUT", "{\"default_watch\":null}"},
      {{"notifications", "--default", "participating"}, "PUT", "{\"default_watch\":\"participating\"}"},
      {{"notifications", "--default=loud"}, "PUT", "{\"default_watch\":\"loud\"}"},
  };
  reg.on("GET", "/api/me/notify-prefs", Reply::json(200, {{"default_watch", "all"}}));
  reg.on("PUT", "/api/me/notify-prefs", Reply::json(200, {{"ok", true}}));
  for (auto& c : cases) {
    c.args.push_back("--json");
    auto r = sb.run_here(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto req = reg.requests().back();
    EXPECT_EQ(req.method, c.method) << c.args[1];
    EXPECT_EQ(req.target, "/api/me/notify-prefs");
    EXPECT_EQ(req.body, c.body) << c.args[1];
    auto env = r.out_json();
    EXPECT_EQ(env["status"], "ok");
    EXPECT_EQ(env["data"], c.method == std::string("GET") ? Json({{"default_watch", "all"}}) : Json({{"ok", true}}));
  }
}

TEST_F(Notifications, DefaultLevelRouteNotDeployedIsUnavailable) {
  reg.on("GET", "/api/me/notify-prefs", Reply::empty(404));
  auto r = sb.run_here({"notifications", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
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
  FakeRegistry r2;
  r2.on("PUT", "/api/me/notify-prefs", Reply::json(404, {{"error", "x"}, {"code", "NOT_FOUND"}}));
  sb.registry(r2.url());
  r = sb.run_here({"notifications", "--clear", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_json()["data"]["http_status"], 404);
}

TEST_F(Notifications, InlineOptionsOnlyBeforeTheSubcommand) {
  reg.on("GET", "/api/me/notifications", Reply::json(200, {{"items", Json::array()}}));
  auto r = sb.run_here({"notifications", "--default", "all", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(reg.requests().size(), 1u);
  EXPECT_EQ(reg.requests()[0].target, "/api/me/notifications");

  for (Args args :
       {Args{"notifications", "list", "--default", "all"}, Args{"notifications", "--default", "all", "--clear"},
        Args{"notifications", "list", "--limit", "-1"}, Args{"notifications", "list", "--limit", "0x10"},
        Args{"notifications", "list", "--limit", "ten"}, Args{"notifications", "archive"}}) {
    auto bad = sb.run_here(args);
    EXPECT_EQ(bad.status, 2) << args[1] << " " << args.back();
    EXPECT_EQ(bad.out, "");
  }
  EXPECT_EQ(reg.requests().size(), 1u);
}

TEST_F(Notifications, ListQueryHasFixedOrder) {
  struct Case {
    Args options;
    std::string target;
  };
  std::vector<Case> cases = {
      {{}, "/api/me/notifications"},
      {{"--unread", "--limit", "20"}, "/api/me/notifications?unread=1&limit=20"},
      {{"--sort", "oldest", "--unread"}, "/api/me/notifications?unread=1&sort=oldest"},
      {{"--since", "2024-01-01T00:00:00+02:00"}, "/api/me/notifications?since=2024-01-01T00%3A00%3A00%2B02%3A00"},
      {{"--limit", "0"}, "/api/me/notifications?limit=0"},
      {{"--sort", "a b", "--type", "new_reply", "--limit", "5", "--since", "x&y", "--unread"},
       "/api/me/notifications?unread=1&since=x%26y&type=new_reply&limit=5&sort=a%20b"},
  };
  for (auto& c : cases) {
    FakeRegistry r2;
    r2.on("GET", c.target, Reply::json(200, Json::array()));
    sb.registry(r2.url());
    Args args{"notifications", "list"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 0) << c.target << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u) << c.target;
  }
}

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
    FakeRegistry r2;
    r2.on("GET", "/api/me/notifications?unread=1", Reply::json(200, c.body));
    sb.registry(r2.url());
    auto r = sb.run_here({"notifications", "list", "--unread", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"], c.body);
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

TEST_F(Notifications, InboxActionsPostTheirBodies) {
  struct Case {
    Args args;
    std::string target;
    std::string body;
  };
  std::vector<Case> cases = {
      {{"read", "12", "13"}, "/api/me/notifications/read", "{\"ids\":[\"12\",\"13\"]}"},
      {{"read", "--all"}, "/api/me/notifications/read", "{\"all\":true}"},
      {{"unread", "007"}, "/api/me/notifications/unread", "{\"ids\":[\"007\"]}"},
      {{"unread", "--all"}, "/api/me/notifications/unread", "{\"all\":true}"},
      {{"restore", "a b", "c"}, "/api/me/notifications/undismiss", "{\"ids\":[\"a b\",\"c\"]}"},
      {{"restore", "--all"}, "/api/me/notifications/undismiss", "{\"all\":true}"},
      {{"delete", "7"}, "/api/me/notifications/dismiss", "{\"ids\":[\"7\"]}"},
      {{"delete", "--all"}, "/api/me/notifications/dismiss", "{\"all\":true}"},
      {{"delete", "--read"}, "/api/me/notifications/dismiss", "{\"read\":true}"},
  };
  for (auto& c : cases) {
    FakeRegistry r2;
    r2.on("POST", c.target, Reply::json(200, {{"changed", 1}}));
    sb.registry(r2.url());
    Args args{"notifications"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u);
    EXPECT_EQ(r2.requests()[0].body, c.body) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"changed", 1}}}}));
  }
}

TEST_F(Notifications, CombinationErrorsSendNothing) {
  const std::string ids_or_all = "pass notification id(s) from `notifications list`, or --all";
  const std::string exactly_one = "pass notification id(s) from `notifications list`, or --all (exactly one)";
  const std::string delete_one = "pass notification id(s), or --all, or --read (exactly one)";
  struct Case {
    Args args;
    std::string error;
  };
  std::vector<Case> cases = {
      {{"read"}, ids_or_all},
      {{"read", "12", "--all"}, "pass ids OR --all, not both"},
      {{"unread"}, exactly_one},
      {{"unread", "1", "--all"}, exactly_one},
      {{"restore", "4", "--all"}, exactly_one},
      {{"restore"}, exactly_one},
      {{"delete"}, delete_one},
      {{"delete", "--all", "--read"}, delete_one},
      {{"delete", "7", "--read"}, delete_one},
      {{"delete", "7", "--all"}, delete_one},
  };
  for (auto& c : cases) {
    Args args{"notifications"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["data"], Json({{"error", c.error}})) << c.args[0];
  }
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(Notifications, EveryInboxRouteNotDeployedIsUnavailable) {
  const Json hint = {{"level", "warn"},
                     {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                     {"message", "the notifications inbox (GET /api/me/notifications) is not live on this registry "
                                 "yet -- merged to staging, awaiting the prod promote"},
                     {"action", "watch state still works meanwhile: vorn-wiki watch <owner>/<slug>"}};
  struct Case {
    Args args;
    const char* method;
    const char* target;
  };
  std::vector<Case> cases = {
      {{"list"}, "GET", "/api/me/notifications"},
      {{"read", "1"}, "POST", "/api/me/notifications/read"},
      {{"feed-url"}, "GET", "/api/me/notifications/feed-url"},
      {{"unread", "--all"}, "POST", "/api/me/notifications/unread"},
      {{"restore", "1"}, "POST", "/api/me/notifications/undismiss"},
      {{"delete", "--read"}, "POST", "/api/me/notifications/dismiss"},
  };
  for (auto& c : cases) {
    // An empty 404 and one without `code` both mean "not served yet".
    for (const Reply& reply : {Reply::empty(404), Reply::json(404, {{"error", "Not Found"}})}) {
      FakeRegistry r2;
      r2.on(c.method, c.target, reply);
      sb.registry(r2.url());
      Args args{"notifications"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back("--json");
      auto r = sb.run_here(args);
      ASSERT_EQ(r.status, 0) << c.target << "\n" << r.err;
      EXPECT_EQ(r.out_json(),
                Json({{"status", "unavailable"}, {"data", {{"verb", "notifications"}}}, {"hints", {hint}}}))
          << c.target;
    }
  }
}

TEST_F(Notifications, InboxErrorsEndWithErrorEnvelope) {
  struct Case {
    Reply reply;
    int status;
  };
  for (auto& c : {Case{Reply::json(404, {{"error", "gone"}, {"code", "NOT_FOUND"}}), 404},
                  Case{Reply::json(401, {{"error", "who"}}), 401}, Case{Reply::text(500, "boom"), 500}}) {
    FakeRegistry r2;
    r2.on("POST", "/api/me/notifications/read", c.reply);
    sb.registry(r2.url());
    auto r = sb.run_here({"notifications", "read", "--all", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    auto env = r.err_json();
    EXPECT_EQ(env["status"], "error");
    EXPECT_EQ(env["data"]["http_status"], c.status);
  }
}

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
  EXPECT_EQ(r.err_json()["data"]["error"].get<std::string>().rfind("GET http://127.0.0.1:1/api/me/notifications: ", 0),
            0u);
}

}  // namespace
