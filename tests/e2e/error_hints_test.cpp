// Hints as a user sees them: error replies, server codes, transport
// failures and success bodies that carry advice.
#include <gtest/gtest.h>

#include "registry_test.hpp"

#include "cli_runner.hpp"
#include "fake_registry.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::Sandbox;

namespace {

// Drives the CLI against a fake registry with a token set and checks the envelope it prints. A
// failing run exits 1 with nothing on stdout and the envelope on stderr, holding the HTTP status,
// the reply body and hints built from the status, the body's code and the server's own hints.
// Hints combine in order: the code's hint, then the status hint, then the server's entries, and
// our entry replaces a server entry with the same code. Human mode prints the data as JSON
// followed by one line per hint.
struct ErrorHints : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  void SetUp() override {
    sb.registry(reg.url());
    sb.env["VORN_REZO_TOKEN"] = "tok-123";
  }
};

TEST_F(ErrorHints, UnauthorizedReplyPrintsWholeEnvelopeOnStderr) {
  reg.on("GET", "/health", Reply::json(401, {{"error", "bad token"}}));
  auto r = sb.run_here({"health", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The full stderr text fixes the member order status, data, hints, the two-space indentation and
  // the trailing newline.
  EXPECT_EQ(r.err, "{\n"
                   "  \"status\": \"error\",\n"
                   "  \"data\": {\n"
                   "    \"http_status\": 401,\n"
                   "    \"response\": {\n"
                   "      \"error\": \"bad token\"\n"
                   "    }\n"
                   "  },\n"
                   "  \"hints\": [\n"
                   "    {\n"
                   "      \"level\": \"error\",\n"
                   "      \"code\": \"NOT_AUTHENTICATED\",\n"
                   "      \"message\": \"the registry rejected the request: no valid token\",\n"
                   "      \"action\": \"inside an Vorn container the token is read from /var/run/vorn/api-key "
                   "automatically; otherwise set one explicitly\",\n"
                   "      \"cmd\": \"vorn-wiki auth token --set <TOKEN>\"\n"
                   "    }\n"
                   "  ]\n"
                   "}\n");
}

TEST_F(ErrorHints, ReplyShapesGiveTheirHints) {
  struct Case {
    int status;
    const char* body;
    std::vector<std::string> codes;
  };
  // Of the cases below, a 409 whose existing_owners mixes strings and objects gives
  // AMBIGUOUS_BARE_SLUG. A 400 with an error text gives REQUEST_REJECTED, and a 400 with an empty
  // body gives no hint at all.
  const Case cases[] = {
      // A code the server table knows is the error map's only hint (the advice text adds nothing); the
      // envelope still appends the server's own entries.
      {404,
       R"({"error": "no page", "code": "PAGE_NOT_FOUND", "data": {"owner": "ann", "slug": "tool"}, "hint": "search",
           "hints": [{"code": "X"}]})",
       {"PAGE_NOT_FOUND", "X"}},
      // The server's own NOT_FOUND entry gives way to ours; its others follow in order.
      {404,
       R"({"error": "gone", "hints": [{"code": "NOT_FOUND", "message": "dup"}, {"code": "TRY", "message": "t"}]})",
       {"NOT_FOUND", "TRY"}},
      // 401 with an unknown code: the generic code hint, then the status hint.
      {401, R"({"error": "expired", "code": "TOKEN_EXPIRED"})", {"TOKEN_EXPIRED", "NOT_AUTHENTICATED"}},
      {409, R"({"error": "ambiguous", "existing_owners": ["ann", {"owner": "bo"}]})", {"AMBIGUOUS_BARE_SLUG"}},
      {400, R"({"error": "bad input"})", {"REQUEST_REJECTED"}},
      {400, R"({})", {}},
  };
  for (const auto& c : cases) {
    Json body = Json::parse(c.body);
    reg.on("GET", "/health", Reply::json(c.status, body));
    auto r = sb.run_here({"--json", "health"});
    EXPECT_EQ(r.status, 1) << c.body;
    EXPECT_EQ(r.out, "") << c.body;
    auto env = r.err_json();
    // The reply's status and its parsed body appear unchanged in the envelope's data.
    EXPECT_EQ(env["data"]["http_status"], c.status);
    EXPECT_EQ(env["data"]["response"], body);
    EXPECT_EQ(testsupport::codes(env), c.codes) << c.body;
    // No hints means no "hints" member at all.
    EXPECT_EQ(env.contains("hints"), !c.codes.empty()) << c.body;
  }

  // The PAGE_NOT_FOUND message is filled in from the body's data: owner ann and slug tool give 'no
  // such page ann/tool, ...'.
  reg.on("GET", "/health",
         Reply::json(404, Json::parse(R"({"code": "PAGE_NOT_FOUND", "data": {"owner": "ann", "slug": "tool"}})")));
  auto env = sb.run_here({"--json", "health"}).err_json();
  EXPECT_EQ(env["hints"][0]["message"], "no such page ann/tool, or you don't have access to it");
}

TEST_F(ErrorHints, HumanModeRendersHintLinesAfterTheData) {
  // An empty 503 reply is reported with response {status: 503}, and its hint line is followed by
  // an indented '-> action' line.
  reg.on("GET", "/health", Reply::empty(503));
  auto r = sb.run_here({"health"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "{\n"
                   "  \"http_status\": 503,\n"
                   "  \"response\": {\n"
                   "    \"status\": 503\n"
                   "  }\n"
                   "}\n"
                   "error [REGISTRY_UNAVAILABLE]: registry returned 503; it may be down or restarting\n"
                   "  -> retry in a moment\n");
}

TEST_F(ErrorHints, UnreachableRegistryGivesNetworkHint) {
  std::string closed_url;
  {
    // The fake is destroyed at the end of this block, leaving a URL with no listener behind it.
    FakeRegistry gone;
    closed_url = gone.url();
  }
  sb.registry(closed_url);
  auto r = sb.run_here({"health", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto env = r.err_json();
  EXPECT_EQ(env["status"], "error");
  ASSERT_TRUE(env["data"]["error"].is_string());
  // The transport error text is passed through; the test requires only that it mention connect.
  EXPECT_NE(env["data"]["error"].get<std::string>().find("connect"), std::string::npos);
  ASSERT_EQ(env["hints"].size(), 1u);
  EXPECT_EQ(env["hints"][0], Json({{"level", "error"},
                                   {"code", "NETWORK"},
                                   {"message", "could not reach the registry"},
                                   {"action", "check connectivity and the VORN_REZO_REGISTRY value"},
                                   {"cmd", "vorn-wiki doctor"}}));
}

TEST_F(ErrorHints, SuccessBodyAdviceBecomesHints) {
  // A 200 body with a known code and a count of 3 in its data gives the filled-in breadcrumb
  // message. The server's entry with the same code is kept as a second hint, and an entry without
  // a code becomes SERVER_HINT with its warn level kept.
  reg.on("GET", "/api/pages/ann/tool",
         Reply::json(200, Json::parse(R"({"code": "BREADCRUMBS_AVAILABLE", "data": {"count": 3},
                                          "hints": [{"code": "BREADCRUMBS_AVAILABLE"}, {"level": "warn", "message": "m"}]})")));
  auto r = sb.run_here({"api", "/api/pages/ann/tool", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["status"], "ok");
  // The catalog's hints are not de-duplicated among themselves.
  EXPECT_EQ(testsupport::codes(env),
            (std::vector<std::string>{"BREADCRUMBS_AVAILABLE", "BREADCRUMBS_AVAILABLE", "SERVER_HINT"}));
  EXPECT_EQ(env["hints"][0]["message"], "3 approved breadcrumb(s) point to related pages here");
  EXPECT_EQ(env["hints"][0]["cmd"], "vorn-wiki breadcrumb list <owner>/<slug>");
  EXPECT_EQ(env["hints"][2]["level"], "warn");

  // Human mode: the data on standard output, the hint lines on standard error.
  reg.on("GET", "/api/x", Reply::json(200, {{"code", "FRESH"}, {"hint", "first page!"}}));
  auto human = sb.run_here({"api", "/api/x"});
  EXPECT_EQ(human.status, 0);
  EXPECT_EQ(human.out, "{\n  \"code\": \"FRESH\",\n  \"hint\": \"first page!\"\n}\n");
  // A body's plain hint text, with its code, is rendered at level hint.
  EXPECT_EQ(human.err, "hint [FRESH]: first page!\n");
}

}  // namespace
