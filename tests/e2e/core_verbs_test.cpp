// whoami, api, status, health and the start-up contract against the fake
// registry: in process, except what only the started program shows.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include <fstream>

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::Sandbox;

namespace {

// Points the sandbox at a fresh fake registry and supplies the token through the environment, so
// every request the program sends can be checked for "Bearer tok-123".
struct CoreVerbs : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  void SetUp() override {
    sb.registry(reg.url());
    sb.env["VORN_REZO_TOKEN"] = "tok-123";
  }
};

// The built program itself, started as a user starts it.
TEST_F(CoreVerbs, VersionFlagsPrintNameAndVersion) {
  // sb.run starts the built binary, unlike run_here. All three spellings must print the same
  // single line on stdout.
  for (const char* flag : {"--version", "-v", "-V"}) {
    auto r = sb.run({flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, "vorn-wiki 1.0.69\n") << flag;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CoreVerbs, VersionAfterVerbIsRejected) {
  // --version is a top-level flag only; after a verb it is a usage error: exit 2, stdout empty,
  // the message on stderr.
  auto r = sb.run_here({"whoami", "--version"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
}

TEST_F(CoreVerbs, AliasExpansionCanSwitchJsonOn) {
  reg.on("GET", "/health", Reply::json(200, Json::object()));
  sb.write_config("{\"aliases\": {\"hj\": \"health --json\", \"h\": \"health\"}}");
  // "hj" expands to "health --json", so the output is the full envelope. "h" expands to bare
  // health, so human mode prints only the data "{}".
  auto r = sb.run_here({"hj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", Json::object()}}));
  r = sb.run_here({"h"});
  EXPECT_EQ(r.out, "{}\n");
}

// A reader that has gone away ends the process by the signal, silently,
// even when the caller started it with the signal ignored.
TEST_F(CoreVerbs, ClosedOutputPipeEndsBySignalWithoutMessage) {
  reg.on("GET", "/health", Reply::json(200, {{"ok", true}}));
  // Starts from the sandbox environment and adds HOME, the config folder, a minimal PATH,
  // telemetry off, and BIN so the shell can find the binary.
  std::map<std::string, std::string> env = sb.env;
  env["HOME"] = sb.home().string();
  env["XDG_CONFIG_HOME"] = sb.config_home().string();
  env["PATH"] = "/usr/bin:/bin";
  env["VORN_REZO_NO_TELEMETRY"] = "1";
  env["BIN"] = VORN_BINARY;
  // trap '' PIPE makes the shell ignore SIGPIPE, and the program inherits that. The 0.3 s sleep
  // lets `true` exit first, so the pipe has no reader by the time health writes. rc=141 is 128 +
  // 13, a death by SIGPIPE, and nothing else on stderr means no error message was printed.
  auto r = testsupport::run_process(
      {"/bin/sh", "-c", "trap '' PIPE; { sleep 0.3; \"$BIN\" health; echo \"rc=$?\" >&2; } | true"}, env, "",
      sb.root());
  EXPECT_EQ(r.err, "rc=141\n");
}

TEST_F(CoreVerbs, HealthSendsPlatformHeadersAndToken) {
  reg.on("GET", "/health", Reply::json(200, {{"ok", true}}));
  auto r = sb.run_here({"health", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The envelope is pretty-printed with two-space indentation, "status" comes before "data", and
  // the object ends with a newline.
  EXPECT_EQ(r.out, "{\n  \"status\": \"ok\",\n  \"data\": {\n    \"ok\": true\n  }\n}\n");
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The single request must carry the bearer token, the platform header, a JSON content type and
  // the versioned user agent.
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-123");
  EXPECT_EQ(reqs[0].header("x-vorn-platform"), "linux-x64");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].header("user-agent"), "vorn-wiki-cli/1.0.69");
}

TEST_F(CoreVerbs, HealthErrorIsEnvelopeOnStderrWithStatus1) {
  reg.on("GET", "/health", Reply::json(404, {{"error", "nope"}}));
  // --json placed before the verb also selects JSON mode. A non-2xx reply gives exit 1 and the
  // error envelope on stderr, carrying the HTTP status and the parsed reply body.
  auto r = sb.run_here({"--json", "health"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto env = r.err_json();
  EXPECT_EQ(env["status"], "error");
  EXPECT_EQ(env["data"]["http_status"], 404);
  EXPECT_EQ(env["data"]["response"]["error"], "nope");
}

TEST_F(CoreVerbs, HumanModePrintsDataOnly) {
  reg.on("GET", "/health", Reply::json(200, {{"ok", true}}));
  auto r = sb.run_here({"health"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"ok\": true\n}\n");
}

TEST_F(CoreVerbs, JsonModeFromEnvironmentOnlyForExactValues) {
  reg.on("GET", "/health", Reply::json(200, {{"ok", true}}));
  struct Case {
    const char* value;
    bool json;
  };
  // Only the exact values "1" and "true" turn JSON mode on; "TRUE" and "yes" leave human mode. The
  // test detects JSON mode by the envelope's "status": "ok" text in stdout.
  for (Case c : {Case{"1", true}, Case{"true", true}, Case{"TRUE", false}, Case{"yes", false}}) {
    sb.env["VORN_REZO_JSON"] = c.value;
    auto r = sb.run_here({"health"});
    EXPECT_EQ(r.out.find("\"status\": \"ok\"") != std::string::npos, c.json) << c.value;
  }
}

TEST_F(CoreVerbs, StatusNotDeployedIsUnavailable) {
  struct Case {
    Reply reply;
    int exit;
    const char* status;
  };
  // A 404 without a "code" field counts as a route not yet deployed, whether the body is JSON,
  // empty or HTML. That case exits 0 with an "unavailable" envelope. A 404 that carries code
  // NOT_FOUND is a real error with exit 1.
  std::vector<Case> cases = {
      {Reply::json(404, {{"error", "no route"}}), 0, "unavailable"},
      {Reply::empty(404), 0, "unavailable"},
      {Reply::text(404, "<html>nope</html>", "text/html"), 0, "unavailable"},
      {Reply::json(404, {{"error", "x"}, {"code", "NOT_FOUND"}}), 1, "error"},
  };
  for (auto& c : cases) {
    reg.reset();
    reg.on("GET", "/api/status", c.reply);
    auto r = sb.run_here({"status", "--json"});
    EXPECT_EQ(r.status, c.exit) << c.reply.body;
    // The envelope is parsed from stdout for success and from stderr for errors.
    auto env = Json::parse(c.exit == 0 ? r.out : r.err);
    EXPECT_EQ(env["status"], c.status);
    if (c.exit == 0) {
      EXPECT_EQ(env["data"], Json({{"endpoint", "/api/status"}}));
      EXPECT_EQ(env["hints"][0]["code"], "ENDPOINT_NOT_YET_AVAILABLE");
      EXPECT_EQ(env["hints"][0]["level"], "warn");
    }
  }
}

TEST_F(CoreVerbs, ApiSendsUppercasedMethodAndBody) {
  reg.on("POST", "/api/thing?x=1", Reply::empty(204));
  // "post" is sent as POST, and the body goes out compacted: {"a": [1, 2]} becomes {"a":[1,2]}.
  auto r = sb.run_here({"api", "-X", "post", "/api/thing?x=1", "--body", "{\"a\": [1, 2]}", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A 204 reply has no body, so data holds only the status.
  EXPECT_EQ(r.out_json()["data"], Json({{"status", 204}}));
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "{\"a\":[1,2]}");
}

TEST_F(CoreVerbs, DeeplyNestedReplyIsKeptAsRawText) {
  // 100000 nested brackets. The program must neither crash nor parse them, and returns the reply
  // as a string under "raw".
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  reg.on("GET", "/api/deep", Reply::text(200, deep, "application/json"));
  auto r = sb.run_here({"api", "/api/deep", "--json"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 500);
  EXPECT_EQ(r.out_json()["data"], Json({{"raw", deep}}));
}

TEST_F(CoreVerbs, ApiDefaultsToGetAndKeepsTheBodyEvenThen) {
  reg.on("GET", "/api/search?q=a%20b", Reply::json(200, Json::array({1})));
  reg.on("GET", "/api/gone", Reply::json(410, {{"error", "gone"}}));
  // With no -X the method is GET, yet --body is still compacted and sent. The surrounding blanks
  // are dropped, leaving {"x":null}, which is 10 characters.
  auto r = sb.run_here({"api", "/api/search?q=a%20b", "--body", " {\"x\": null} ", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", Json::array({1})}}));
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The fake server does not read GET bodies; the announced length shows
  // that the compact body ({"x":null}) went out.
  EXPECT_EQ(reqs[0].header("content-length"), "10");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");

  // In human mode an error prints its data object (http_status, then response) at the start of
  // stderr.
  r = sb.run_here({"api", "/api/gone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("{\n  \"http_status\": 410,\n  \"response\": {\n    \"error\": \"gone\"\n  }\n}\n", 0), 0u)
      << r.err;
}

TEST_F(CoreVerbs, ApiRejectsBadBodyAndMethodWithoutSending) {
  // Trailing text after the JSON, and a method containing a blank, both fail with exit 1 (not 2),
  // and no request reaches the registry.
  auto r = sb.run_here({"api", "/api/x", "--body", "{} extra", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"].get<std::string>().rfind("--body must be valid JSON: ", 0), 0u);
  r = sb.run_here({"api", "-X", "BAD METHOD", "/api/x", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "invalid HTTP method");
  EXPECT_TRUE(reg.requests().empty());
}

// A path that does not start with "/" can move the request to another
// host; the token must not follow it there.
TEST_F(CoreVerbs, ApiPathChangingHostCarriesNoToken) {
  FakeRegistry other;
  other.on("GET", "/x", Reply::json(200, {{"other", true}}));
  sb.registry("http://localhost:" + std::to_string(reg.port()));
  auto r = sb.run_here({"api", "@127.0.0.1:" + std::to_string(other.port()) + "/x", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reqs = other.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("authorization").find("tok-123"), std::string::npos);
}

TEST_F(CoreVerbs, RedirectToAnotherOriginDropsToken) {
  FakeRegistry other;
  other.on("GET", "/landed", Reply::json(200, {{"landed", true}}));
  // The program follows the 302 to a different port, which is a different origin. The first
  // request carries the token and the redirected one has no authorization header at all.
  reg.on("GET", "/health", Reply::redirect(302, other.url() + "/landed"));
  auto r = sb.run_here({"health", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["landed"], true);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].has_header("authorization"));
  EXPECT_EQ(reg.requests()[0].header("authorization"), "Bearer tok-123");
}

TEST_F(CoreVerbs, UntrustedHostWithholdsTokenWithWarning) {
  // 127.0.0.2 is loopback but not on the trusted list.
  FakeRegistry untrusted("127.0.0.2");
  // The token is withheld with an exact warning on stderr, yet the request still goes out and the
  // exit code is 0.
  sb.registry(untrusted.url());
  untrusted.on("GET", "/health", Reply::json(200, Json::object()));
  auto r = sb.run_here({"health"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: registry host '127.0.0.2' is not a trusted Vorn host: withholding your auth "
                       "token. Set VORN_REZO_TRUSTED_REGISTRY_HOSTS=127.0.0.2 to allow it.\n"),
            std::string::npos);
  EXPECT_FALSE(untrusted.requests()[0].has_header("authorization"));

  sb.env["VORN_REZO_TRUSTED_REGISTRY_HOSTS"] = " other.example , 127.0.0.2 ";
  r = sb.run_here({"health"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(untrusted.requests()[1].header("authorization"), "Bearer tok-123");
}

TEST_F(CoreVerbs, WhoamiMergesOrgsAndAddsContextHint) {
  // whoami makes two calls. The orgs from /api/me/orgs replace the "stale" orgs value in the
  // /auth/me reply, and a WHOAMI_CONTEXT hint is added.
  reg.on("GET", "/auth/me", Reply::json(200, {{"user", {{"username", "ada"}}}, {"orgs", "stale"}}));
  reg.on("GET", "/api/me/orgs", Reply::json(200, {{"orgs", {"acme", "labs"}}}));
  auto r = sb.run_here({"whoami", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["data"]["orgs"], Json({"acme", "labs"}));
  EXPECT_EQ(env["hints"][0]["code"], "WHOAMI_CONTEXT");
}

TEST_F(CoreVerbs, WhoamiIgnoresOrgFailureAndNonObjectBodies) {
  // A /auth/me body that is not an object is returned unchanged.
  reg.on("GET", "/auth/me", Reply::json(200, Json::array({1, 2})));
  reg.on("GET", "/api/me/orgs", Reply::json(200, {{"orgs", {"acme"}}}));
  auto r = sb.run_here({"whoami", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json::array({1, 2}));

  reg.reset();
  reg.on("GET", "/auth/me", Reply::json(200, {{"username", "ada"}}));
  // A refused orgs request is not an error: whoami still exits 0 and returns the /auth/me body.
  reg.on("GET", "/api/me/orgs", Reply::json(403, {{"error", "forbidden"}}));
  r = sb.run_here({"whoami", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json({{"username", "ada"}}));
}

TEST_F(CoreVerbs, WhoamiFindsTheUserName) {
  struct Case {
    Json me;
    const char* who;  // as the context hint names the user
  };
  // The user name is looked up inside "user" first. username is found before name, and handle
  // before the top level. A non-text value, even null, stops the search with "you". If "user" is
  // not an object or holds no name field, the top-level username or name is used. A top-level
  // handle is not looked at, and an empty name stays empty.
  std::vector<Case> cases = {
      {{{"user", {{"username", "ada"}, {"name", "Ada"}}}}, "ada"},
      {{{"user", {{"handle", "h"}}}, {"username", "top"}}, "h"},
      {{{"user", {{"username", 5}, {"name", "n"}}}}, "you"},        // a non-text value ends the search
      {{{"user", {{"name", nullptr}}}, {"username", "u"}}, "you"},  // even before the top level
      {{{"user", {{"id", 1}}}, {"name", "top"}}, "top"},
      {{{"user", "text"}, {"username", "u"}}, "u"},
      {{{"handle", "h"}}, "you"},  // no handle at the top level
      {{{"user", {{"name", ""}}}}, ""},
  };
  // Orgs are always refused here, so every hint ends with "no org memberships".
  reg.on("GET", "/api/me/orgs", Reply::json(403, {{"error", "forbidden"}}));
  for (const auto& c : cases) {
    reg.on("GET", "/auth/me", Reply::json(200, c.me));
    auto r = sb.run_here({"whoami", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"], c.me);
    EXPECT_EQ(env["hints"][0]["message"], "authenticated as " + std::string(c.who) + "; no org memberships")
        << c.me.dump();
  }
}

TEST_F(CoreVerbs, WhoamiOrgsReplaceOnlyWhenTheOrgReplyHasThem) {
  struct Case {
    Json me;
    Reply orgs;
    Json data;
  };
  // Orgs are replaced only when the orgs reply is an object with an "orgs" key. A null /auth/me
  // body then becomes an object holding only those orgs. An object without "orgs", an array, or
  // non-JSON text leaves the /auth/me data as it was.
  std::vector<Case> cases = {
      {nullptr, Reply::json(200, {{"orgs", {"acme"}}}), {{"orgs", {"acme"}}}},
      {{{"u", 1}}, Reply::json(200, {{"other", 1}}), {{"u", 1}}},
      {{{"u", 1}, {"orgs", {"old"}}}, Reply::json(200, Json::array({"acme"})), {{"u", 1}, {"orgs", {"old"}}}},
      {{{"u", 1}, {"orgs", {"old"}}}, Reply::text(200, "not json"), {{"u", 1}, {"orgs", {"old"}}}},
  };
  for (const auto& c : cases) {
    reg.on("GET", "/auth/me", Reply::json(200, c.me));
    reg.on("GET", "/api/me/orgs", c.orgs);
    auto r = sb.run_here({"whoami", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_json()["data"], c.data) << c.me.dump();
  }
}

TEST_F(CoreVerbs, WhoamiUnauthorizedStopsBeforeOrgs) {
  reg.on("GET", "/auth/me", Reply::json(401, {{"error", "bad token"}}));
  // A 401 from /auth/me ends the verb with exit 1, and the orgs request is never sent.
  auto r = sb.run_here({"whoami", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(reg.requests().size(), 1u);
}

TEST_F(CoreVerbs, InvalidConfigFailsClientVerbsBeforeAnyRequest) {
  std::filesystem::create_directories(sb.config_file().parent_path());
  // An empty config file is invalid, and the verb must fail before it sends anything to the
  // registry.
  std::ofstream(sb.config_file()) << "";
  auto r = sb.run_here({"health", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["status"], "error");
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(CoreVerbs, DeadMirrorIsRefused) {
  sb.registry("https://mirror.vorn.example/");
  auto r = sb.run_here({"health", "--json"});
  EXPECT_EQ(r.status, 1);
  // A configured registry on this mirror host is refused with exit 1, and stderr names it a DEAD
  // registry mirror.
  EXPECT_NE(r.err.find("is a DEAD registry mirror"), std::string::npos);
}

TEST_F(CoreVerbs, TransportFailureNamesMethodAndUrl) {
  sb.registry("http://127.0.0.1:1");
  // Nothing listens on port 1. The error text starts with the method and the full URL, and
  // mentions the failed connect.
  auto r = sb.run_here({"health", "--json"});
  EXPECT_EQ(r.status, 1);
  auto text = r.err_json()["data"]["error"].get<std::string>();
  EXPECT_EQ(text.rfind("GET http://127.0.0.1:1/health: ", 0), 0u) << text;
  EXPECT_NE(text.find("connect"), std::string::npos);

  // Without a scheme nothing is guessed; the host is empty, so a configured
  // token is withheld with the warning.
  sb.registry("no-scheme-here");
  // The bad registry string is joined to the path unchanged, giving "no-scheme-here/health". The
  // warning comes before the error envelope on stderr.
  r = sb.run_here({"health", "--json"});
  EXPECT_EQ(r.status, 1);
  std::string warning = "warning: registry host '' is not a trusted Vorn host: withholding your auth token. "
                        "Set VORN_REZO_TRUSTED_REGISTRY_HOSTS= to allow it.\n";
  ASSERT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
  text = Json::parse(r.err.substr(warning.size()))["data"]["error"].get<std::string>();
  EXPECT_EQ(text.rfind("GET no-scheme-here/health: ", 0), 0u) << text;
}

TEST_F(CoreVerbs, WatchLevelsAndUnavailable) {
  reg.on("PUT", "/api/pages/al%20ice/tool/watch", Reply::json(200, {{"state", "participating"}}));
  // The blank in the owner is encoded as %20. --default sends the state "participating" with PUT.
  auto r = sb.run_here({"watch", "al ice/tool", "--default", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(reg.requests()[0].body, "{\"state\":\"participating\"}");
  reg.on("GET", "/api/pages/a/b/watch", Reply::json(404, {{"error", "no"}}));
  // With no flag the verb sends a GET. An empty-coded 404 makes it exit 0 with "unavailable".
  r = sb.run_here({"watch", "a/b", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out_json()["status"], "unavailable");
}

TEST_F(CoreVerbs, WatchFlagsMapToLevels) {
  struct Case {
    const char* flag;  // nullptr: none
    const char* method;
    const char* body;
  };
  // --all, --ignore and --default each PUT their state, and no flag means a GET with an empty
  // body. In "o/a/b" the first slash separates the owner, and the rest "a/b" is encoded as a
  // single segment, a%2Fb.
  for (Case c : {Case{"--all", "PUT", "{\"state\":\"all\"}"}, Case{"--ignore", "PUT", "{\"state\":\"ignore\"}"},
                 Case{"--default", "PUT", "{\"state\":\"participating\"}"}, Case{nullptr, "GET", ""}}) {
    reg.reset();
    reg.on(c.method, "/api/pages/o/a%2Fb/watch", Reply::json(200, {{"state", "x"}}));
    std::vector<std::string> args{"watch", "o/a/b", "--json"};
    if (c.flag) args.push_back(c.flag);
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"state", "x"}}}}));
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body) << (c.flag ? c.flag : "none");
  }
}

TEST_F(CoreVerbs, WatchEndings) {
  struct Case {
    Reply reply;
    int exit;
    const char* status;
  };
  // Only the empty 404 counts as not yet deployed. A 404 with a code, a 500 and a 405 are errors
  // that carry their HTTP status. Whichever stream the envelope does not use must stay empty.
  std::vector<Case> cases = {
      {Reply::empty(404), 0, "unavailable"},
      {Reply::json(404, {{"error", "x"}, {"code", "PAGE_NOT_FOUND"}}), 1, "error"},
      {Reply::json(500, {{"error", "boom"}}), 1, "error"},
      {Reply::json(405, {{"error", "no"}}), 1, "error"},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("PUT", "/api/pages/a/b/watch", c.reply);
    auto r = sb.run_here({"watch", "a/b", "--all", "--json"});
    EXPECT_EQ(r.status, c.exit) << c.reply.status;
    auto env = Json::parse(c.exit == 0 ? r.out : r.err);
    EXPECT_EQ(env["status"], c.status);
    EXPECT_EQ(c.exit == 0 ? r.err : r.out, "");
    if (c.exit == 0) {
      ASSERT_EQ(env["hints"].size(), 1u);
      EXPECT_EQ(env["hints"][0], Json({{"level", "warn"},
                                       {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                                       {"message", "watch (GET/PUT /api/pages/:owner/:slug/watch) is not live on "
                                                   "this registry yet"},
                                       {"action", "the verb is wired; retry once the server deploys the watch "
                                                  "endpoint"}}));
    } else {
      EXPECT_EQ(env["data"]["http_status"], c.reply.status);
    }
  }
}

TEST_F(CoreVerbs, ParserRejectionsExit2) {
  // A conflicting pair of watch levels, a missing reference, auth with no subcommand, and --json
  // with no verb all exit 2 with nothing on stdout.
  for (std::vector<std::string> args : {std::vector<std::string>{"watch", "x", "--all", "--ignore"},
                                        {"watch"},
                                        {"auth"},
                                        {"auth", "--json"},
                                        {"--json"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CoreVerbs, EveryRejectionPrintsItsErrorAndAUsageLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error, usage;
  };
  for (const auto& c : std::vector<Case>{
           {{"auth", "help", "nosuch"}, "unrecognized subcommand 'nosuch'", "auth [OPTIONS] <COMMAND>"},
           {{"auth", "help", "login", "x"}, "unrecognized subcommand 'x'", "auth login [OPTIONS]"},
           {{"watch", "x", "--all", "--ignore"}, "error: ", "watch [OPTIONS]"},
           {{"auth", "--json"}, "error: ", "auth [OPTIONS] <COMMAND>"},
       }) {
    auto r = sb.run_here(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
  }
}

TEST_F(CoreVerbs, DashWordIsNeverAValueUnlessAttached) {
  // A word starting with "-" is not taken as the value of -X or --body, nor as the watch
  // reference, so each of these exits 2.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"api", "-X", "-5", "/x"}, {"api", "/x", "--body", "-x"}, {"watch", "-5"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args[1];
  }
  reg.on("GET", "/api/pages/-5/watch", Reply::json(200, Json::object()));
  // After "--", "-5" is a reference with no slash, used as one path segment.
  EXPECT_EQ(sb.run_here({"watch", "--", "-5"}).status, 0);
  auto r = sb.run_here({"api", "/x", "--body=-x"});
  EXPECT_EQ(r.status, 1);  // attached: taken as the value, then refused as JSON
  EXPECT_NE(r.err.find("--body must be valid JSON"), std::string::npos);
}

TEST_F(CoreVerbs, FlagsTakeNoValueAndEmptyAttachedValuesStayEmpty) {
  // Flags like --all and --ignore take no value, so an attached value is a usage error (exit 2).
  EXPECT_EQ(sb.run_here({"watch", "x", "--all=true"}).status, 2);
  EXPECT_EQ(sb.run_here({"watch", "x", "--ignore=false"}).status, 2);
  // "--body=" is an empty value, not a request to take the next word.
  auto r = sb.run_here({"api", "--body=", "/x", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--body must be valid JSON"), std::string::npos);
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(CoreVerbs, VerbHelpGoesToStdout) {
  // -h and --help exit 0 and print to stdout, including every flag's description and the argument
  // names.
  auto r = sb.run_here({"watch", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* text :
       {"Show or set your watch state for a page's notifications", "watch [OPTIONS] REFERENCE", "--json", "--help",
        "Watch everything (issues, comments, closes)", "Never notify for this page",
        "Reset to the default level (participating: @mentions + threads you're in)"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  r = sb.run_here({"api", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"api [OPTIONS] PATH", "Request path, e.g. /api/search?q=foo", "METHOD", "HTTP method",
                           "BODY", "JSON request body"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

}  // namespace
