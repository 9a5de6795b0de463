// `doctor`: one report whatever it finds, findings raised as hints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_runner.hpp"
#include "fake_registry.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::Sandbox;

namespace {

// Runs the doctor command in a sandbox against a fake registry and checks the JSON report it
// prints. The report holds fixed setup fields, then a health check and, when a token is found, an
// identity check, with each problem raised as a hint rather than a failing exit. Each test sets
// environment variables or a config file and registers canned replies. It then compares the
// report's data, its member order, its hint codes and the requests the fake received. keys_of and
// codes_of reduce a report to ordered lists for those comparisons, and only an unreadable config
// makes the command exit nonzero.
std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
  return out;
}

// Hint codes in the order the report lists them; a report with no hints member yields an empty
// list, which is how the tests assert that nothing was raised.
std::vector<std::string> codes_of(const Json& env) {
  std::vector<std::string> out;
  if (env.contains("hints"))
    for (const auto& h : env["hints"]) out.push_back(h["code"]);
  return out;
}

// Each test gets its own fake registry and sandbox; SetUp points the sandbox at the fake so every
// request a run makes lands in reg's log.
struct Doctor : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  void SetUp() override { sb.registry(reg.url()); }
  void write_config(const std::string& text) { sb.write_config(text); }
};

TEST_F(Doctor, NoTokenReachableRegistryGivesFullReportWithOneHint) {
  // Not opted out: without a token nothing is reported anyway.
  sb.env["VORN_REZO_NO_TELEMETRY"] = "";
  // The reply carries an extra member, but the expected health below holds only ok, service and
  // version, so anything else the registry sends is left out of the report.
  reg.on("GET", "/health", Reply::json(200, {{"service", "rezo"}, {"version", "9.1"}, {"extra", 1}}));
  // Spawned: the usage report's background thread may outlive a command
  // run inside the test.
  auto r = sb.run({"doctor", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["status"], "ok");
  // Every member of the report in its expected order; with no token the identity check is not sent
  // but is still recorded as a failed check with its reason.
  Json expected = {
      {"registry", reg.url()},
      {"token_present", false},
      {"token_source", "none"},
      {"insecure_tls", false},
      {"config_path", sb.config_file().string()},
      {"platform", "linux-x64"},
      {"telemetry", "off (no token; anonymous usage is never reported)"},
      {"health", {{"ok", true}, {"service", "rezo"}, {"version", "9.1"}}},
      {"auth", {{"ok", false}, {"reason", "no token"}}},
  };
  // Compared as key lists first, so a wrong member order shows up as its own failure before the
  // whole-value comparison.
  EXPECT_EQ(keys_of(env["data"]), keys_of(expected));
  EXPECT_EQ(env["data"], expected);
  ASSERT_EQ(env["hints"].size(), 1u);
  EXPECT_EQ(env["hints"][0],
            Json({{"level", "warn"},
                  {"code", "NO_TOKEN"},
                  {"message", "no API token found"},
                  {"action", "inside an Vorn container this is normally read from /var/run/vorn/api-key"},
                  {"cmd", "vorn-wiki auth token --set <TOKEN>"}}));
  // Only the health route: no token, no identity request.
  ASSERT_EQ(reg.requests().size(), 1u);
}

TEST_F(Doctor, TelemetryStateFollowsOptOutThenToken) {
  // One run's environment: the two opt-out variables, whether a token is set, and the telemetry
  // text the report must show.
  struct Case {
    const char* no_telemetry;
    const char* do_not_track;
    bool token;
    const char* text;
  };
  const char* off = "off (opted out via DO_NOT_TRACK / VORN_REZO_NO_TELEMETRY)";
  const char* on = "on: one authenticated invoke/day (opt out: DO_NOT_TRACK=1)";
  const char* none = "off (no token; anonymous usage is never reported)";
  // Registered once for all cases, since reg is never reset in the loop; the identity route
  // answers because most cases carry a token.
  reg.on("GET", "/health", Reply::json(200, Json::object()));
  reg.on("GET", "/auth/me", Reply::json(200, {{"user", "ada"}}));
  // The daily usage report of the runs that are not opted out.
  reg.on("POST", "/api/telemetry", Reply::empty(204));
  // Read as cases: NO_TELEMETRY=yes opts out even with a token, and NO_TELEMETRY=0 does not.
  // DO_NOT_TRACK counts when it is 1 or true, but not TRUE or Yes. An opt-out wins over a missing
  // token, and the no-token text appears only with no opt-out and no token.
  for (Case c : {Case{"yes", "", true, off}, Case{"", "1", true, off}, Case{"", "true", false, off},
                 Case{"", "TRUE", true, on}, Case{"0", "Yes", true, on}, Case{"", "", false, none}}) {
    sb.env["VORN_REZO_NO_TELEMETRY"] = c.no_telemetry;
    sb.env["DO_NOT_TRACK"] = c.do_not_track;
    // The sandbox's environment carries over between iterations, so the token is erased explicitly
    // rather than left over from the previous case.
    if (c.token)
      sb.env["VORN_REZO_TOKEN"] = "tok";
    else
      sb.env.erase("VORN_REZO_TOKEN");
    // Spawned: the usage report runs on a background thread.
    auto r = sb.run({"doctor", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_json()["data"]["telemetry"], c.text) << c.no_telemetry << "/" << c.do_not_track;
  }
}

TEST_F(Doctor, HealthShapes) {
  struct Case {
    Reply reply;
    Json health;
    std::vector<std::string> codes;
  };
  // Any 2xx reply counts as healthy, whatever its body: service and version are copied as given,
  // null when absent and an array kept as an array. A non-2xx status keeps only ok false and the
  // status, and raises REGISTRY_UNHEALTHY.
  std::vector<Case> cases = {
      {Reply::json(200, {{"ok", true}}), {{"ok", true}, {"service", nullptr}, {"version", nullptr}}, {}},
      {Reply::text(200, "fine"), {{"ok", true}, {"service", nullptr}, {"version", nullptr}}, {}},
      {Reply::json(299, {{"service", {1, 2}}}), {{"ok", true}, {"service", {1, 2}}, {"version", nullptr}}, {}},
      {Reply::json(503, {{"service", "rezo"}}), {{"ok", false}, {"http_status", 503}}, {"REGISTRY_UNHEALTHY"}},
  };
  sb.env["VORN_REZO_TOKEN"] = "tok";
  for (auto& c : cases) {
    // Clears routes and the request log, so the count of two below covers only this run.
    reg.reset();
    reg.on("GET", "/health", c.reply);
    reg.on("GET", "/auth/me", Reply::json(200, {{"user", {{"username", "ada"}}}}));
    auto r = sb.run_here({"doctor", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"]["health"], c.health) << c.reply.body;
    EXPECT_EQ(codes_of(env), c.codes) << c.reply.body;
    // The token check runs whatever the health check found.
    EXPECT_EQ(env["data"]["auth"], Json({{"ok", true}, {"user", {{"username", "ada"}}}}));
    // One health request and one identity request, even when health failed.
    EXPECT_EQ(reg.requests().size(), 2u);
    if (!c.codes.empty()) {
      EXPECT_EQ(env["hints"][0], Json({{"level", "error"},
                                       {"code", "REGISTRY_UNHEALTHY"},
                                       {"message", "/health returned 503"},
                                       {"action", "check the registry URL"}}));
    }
  }
}

TEST_F(Doctor, AuthShapesAndTokenIsSent) {
  struct Case {
    Reply reply;
    Json auth;
    bool rejected;
  };
  // A user member is reported on its own, with other members such as orgs dropped. A body without
  // one is reported whole as the user, a null user is still ok, and 401 or 403 mark the token
  // rejected.
  std::vector<Case> cases = {
      {Reply::json(200, {{"user", {{"id", 7}}}, {"orgs", {}}}), {{"ok", true}, {"user", {{"id", 7}}}}, false},
      {Reply::json(200, {{"username", "ada"}}), {{"ok", true}, {"user", {{"username", "ada"}}}}, false},
      {Reply::json(200, {{"user", nullptr}}), {{"ok", true}, {"user", nullptr}}, false},
      {Reply::json(401, {{"error", "bad"}}), {{"ok", false}, {"http_status", 401}}, true},
      {Reply::json(403, {{"error", "no"}}), {{"ok", false}, {"http_status", 403}}, true},
  };
  sb.env["VORN_REZO_TOKEN"] = "tok-9";
  for (auto& c : cases) {
    reg.reset();
    reg.on("GET", "/health", Reply::json(200, Json::object()));
    reg.on("GET", "/auth/me", c.reply);
    auto r = sb.run_here({"doctor", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"]["token_present"], true);
    EXPECT_EQ(env["data"]["token_source"], "env:VORN_REZO_TOKEN");
    EXPECT_EQ(env["data"]["auth"], c.auth) << c.reply.body;
    // The second request is the identity check, so health is asked first; the identity check
    // carries the token as a bearer header.
    ASSERT_EQ(reg.requests().size(), 2u);
    EXPECT_EQ(reg.requests()[1].target, "/auth/me");
    EXPECT_EQ(reg.requests()[1].header("authorization"), "Bearer tok-9");
    if (c.rejected) {
      ASSERT_EQ(codes_of(env), std::vector<std::string>{"TOKEN_REJECTED"});
      EXPECT_EQ(env["hints"][0]["level"], "warn");
      // The message embeds the reply's status; for example 401 gives '/auth/me returned 401'.
      EXPECT_EQ(env["hints"][0]["message"], "/auth/me returned " + std::to_string(c.reply.status));
      EXPECT_EQ(env["hints"][0]["action"], "the token may be invalid for this registry");
      EXPECT_EQ(env["hints"][0]["cmd"], "vorn-wiki auth token --set <TOKEN>");
    } else {
      EXPECT_EQ(codes_of(env), std::vector<std::string>{});
    }
    // The token itself is never part of the report.
    EXPECT_EQ(r.out.find("tok-9"), std::string::npos);
  }
}

TEST_F(Doctor, UnreachableRegistryRecordsBothErrorsWithOneHint) {
  // Both checks fail to connect, and each records an error string that starts with its method and
  // full URL, yet together they raise a single NETWORK hint.
  sb.registry("http://127.0.0.1:1");
  sb.env["VORN_REZO_TOKEN"] = "tok";
  auto r = sb.run_here({"doctor", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["data"]["health"]["ok"], false);
  // rfind from position 0 is a prefix test: it matches only at index 0.
  EXPECT_EQ(env["data"]["health"]["error"].get<std::string>().rfind("GET http://127.0.0.1:1/health: ", 0), 0u);
  EXPECT_EQ(env["data"]["auth"]["ok"], false);
  EXPECT_EQ(env["data"]["auth"]["error"].get<std::string>().rfind("GET http://127.0.0.1:1/auth/me: ", 0), 0u);
  EXPECT_EQ(codes_of(env), std::vector<std::string>{"NETWORK"});
  EXPECT_EQ(env["hints"][0], Json({{"level", "error"},
                                   {"code", "NETWORK"},
                                   {"message", "could not reach the registry"},
                                   {"action", "check connectivity and VORN_REZO_REGISTRY"}}));
}

TEST_F(Doctor, RefusedRegistryHostEndsReportWithClient) {
  // A registry URL for which the client cannot be built. Neither check is attempted, so the report
  // ends with a client entry in place of health and auth, and status stays ok.
  sb.registry("https://mirror.vorn.example");
  auto r = sb.run_here({"doctor", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["status"], "ok");
  const Json& data = env["data"];
  EXPECT_EQ(keys_of(data), (std::vector<std::string>{"registry", "token_present", "token_source", "insecure_tls",
                                                     "config_path", "platform", "telemetry", "client"}));
  EXPECT_EQ(data["client"]["ok"], false);
  std::string error = data["client"]["error"];
  EXPECT_NE(error.find("is a DEAD registry mirror"), std::string::npos);
  // No requests are made, so no token hint either: only the build failure.
  ASSERT_EQ(codes_of(env), std::vector<std::string>{"CLIENT_BUILD_FAILED"});
  EXPECT_EQ(env["hints"][0]["level"], "error");
  // The hint's message is the client's error text unchanged.
  EXPECT_EQ(env["hints"][0]["message"], error);
}

TEST_F(Doctor, InsecureSwitchCountsOnlyExactValues) {
  reg.on("GET", "/health", Reply::json(200, Json::object()));
  // Only the exact strings 1 and true switch insecure TLS on; yes and a capitalised TRUE do not.
  for (auto [value, expected] : {std::pair{"yes", false}, {"TRUE", false}, {"1", true}, {"true", true}}) {
    sb.env["VORN_REZO_INSECURE"] = value;
    auto r = sb.run_here({"doctor", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_json()["data"]["insecure_tls"], expected) << value;
  }
}

TEST_F(Doctor, ConfigFileTokenAndInsecureAreReported) {
  // The file supplies the registry URL with a trailing slash, a token and the insecure switch; the
  // requests must still reach the fake's routes.
  write_config("{\"registry_url\": \"" + reg.url() + "/\", \"api_token\": \"filetok\", \"insecure\": true}");
  // Removed so that the file's registry URL is the one in force.
  sb.env.erase("VORN_REZO_REGISTRY");
  reg.on("GET", "/health", Reply::json(200, Json::object()));
  reg.on("GET", "/auth/me", Reply::json(200, {{"user", "ada"}}));
  auto r = sb.run_here({"doctor", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto data = r.out_json()["data"];
  // With no token in the environment, the file's token is used and reported with config as its
  // source.
  EXPECT_EQ(data["token_source"], "config");
  EXPECT_EQ(data["token_present"], true);
  EXPECT_EQ(data["insecure_tls"], true);
  EXPECT_EQ(reg.requests()[1].header("authorization"), "Bearer filetok");
}

TEST_F(Doctor, UnreadableConfigIsTheOnlyError) {
  // Invalid JSON in the config fails the command before any check runs: exit 1, empty stdout and
  // an error envelope on stderr.
  write_config("{not json");
  auto r = sb.run_here({"doctor", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto env = r.err_json();
  EXPECT_EQ(env["status"], "error");
  EXPECT_TRUE(env["data"]["error"].is_string());
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(Doctor, HumanModePrintsReportAndHintLines) {
  // No token and an unhealthy registry, so two hints are raised: the error from health and the
  // NO_TOKEN warning.
  reg.on("GET", "/health", Reply::json(503, Json::object()));
  auto r = sb.run_here({"doctor"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without --json, stdout holds the bare report data rather than an envelope, and each hint
  // becomes a 'level [CODE]: message' line on stderr, with warn written as warning.
  EXPECT_EQ(Json::parse(r.out)["health"], Json({{"ok", false}, {"http_status", 503}}));
  EXPECT_NE(r.err.find("error [REGISTRY_UNHEALTHY]: /health returned 503"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning [NO_TOKEN]: no API token found"), std::string::npos) << r.err;
}

}  // namespace
