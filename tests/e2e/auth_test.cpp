// The `auth` verb: token display and storage, logout, browser login and
// driving the login into a webview tab through a stand-in vorn-cli.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_runner.hpp"
#include "commands/auth/auth.hpp"
#include "fake_registry.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::Sandbox;

using testsupport::slurp;

namespace {

// mask works on bytes. A token of 8 bytes or fewer becomes one '*' per byte, and an empty token
// stays empty. A longer token keeps its first and last four bytes around a three-byte UTF-8
// separator: "123456789" shows "1234" and "6789".
TEST(AuthHelpers, MaskShowsOnlyTheEnds) {
  struct Case {
    std::string token, shown;
  };
  std::vector<Case> cases = {
      {"", ""},
      {"abc", "***"},
      {"12345678", "********"},
      {"123456789", "1234\xE2\x80\xA6"
                    "6789"},
      {"tok_abcdefghijklmnop", "tok_\xE2\x80\xA6mnop"},
  };
  // The é string is 10 bytes of two-byte characters, so the four-byte ends split a character. Only
  // the absence of an exception is checked.
  for (const auto& c : cases) EXPECT_EQ(commands::auth::mask(c.token), c.shown) << c.token;
  // A multi-byte character cut in half must not fail.
  EXPECT_NO_THROW(commands::auth::mask("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
}

// The result always starts with exactly one slash. Leading slashes are collapsed, but inner ones
// stay ("///a//b" gives "/a//b"). For input with "://", the scheme and host are dropped and the
// path, query and fragment are kept. A host alone, or an empty input, gives "/". Percent escapes
// pass through undecoded.
TEST(AuthHelpers, NormalizeNextKeepsOnlyASameOriginPath) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"vorn/my-page", "/vorn/my-page"},
      {"/vorn/my-page", "/vorn/my-page"},
      {"///a//b", "/a//b"},
      {"", "/"},
      {"https://evil.example/a/b?x=1#f", "/a/b?x=1#f"},
      {"https://host.example", "/"},
      {"x://h//p", "/p"},
      {"a%2Fb?q=1", "/a%2Fb?q=1"},  // nothing decoded
  };
  for (const auto& c : cases) EXPECT_EQ(commands::auth::normalize_next(c.in), c.out) << c.in;
}

// The sandbox registry points at the fake registry, so any network call would be recorded. Several
// tests assert that the local subcommands make none.
struct AuthVerb : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  void SetUp() override { sb.registry(reg.url()); }
  void write_config(const std::string& text) { sb.write_config(text); }
};

// A config token wins over VORN_REZO_TOKEN, and either env var alone is reported by name. An empty
// config token still shadows the env var but is reported as no token, with the NO_TOKEN hint. No
// case sets both env vars, so their relative order is not tested here.
TEST_F(AuthVerb, TokenReportsSourceAndMaskedValue) {
  struct Case {
    std::optional<std::string> file_token, env_token, radarav_token;
    Json data;
    bool no_token_hint;
  };
  std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, {{"token_present", false}, {"token_source", "none"}}, true},
      {"abcdefghij",
       "env-token-value",
       std::nullopt,
       {{"token_present", true}, {"token_source", "config"}, {"token_masked", "abcd\xE2\x80\xA6ghij"}},
       false},
      {std::nullopt,
       "short",
       std::nullopt,
       {{"token_present", true}, {"token_source", "env:VORN_REZO_TOKEN"}, {"token_masked", "*****"}},
       false},
      {std::nullopt,
       std::nullopt,
       "radarav-token",
       {{"token_present", true}, {"token_source", "env:RADARAV_TOKEN"}, {"token_masked", "rada\xE2\x80\xA6oken"}},
       false},
      {"", "env-token-value", std::nullopt, {{"token_present", false}, {"token_source", "none"}}, true},
  };
  for (const auto& c : cases) {
    // A new Sandbox per case keeps env vars and config files from leaking between cases, while
    // they share the fixture's registry.
    Sandbox s;
    s.registry(reg.url());
    if (c.env_token) s.env["VORN_REZO_TOKEN"] = *c.env_token;
    if (c.radarav_token) s.env["RADARAV_TOKEN"] = *c.radarav_token;
    if (c.file_token) {
      // The config file is written directly with only api_token, without going through the CLI.
      std::filesystem::create_directories(s.config_file().parent_path());
      std::ofstream(s.config_file()) << Json({{"api_token", *c.file_token}}).dump();
    }
    auto r = s.run_here({"auth", "token", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"], c.data);
    if (c.no_token_hint) {
      EXPECT_EQ(env["hints"], Json::parse(R"([{"level": "warn", "code": "NO_TOKEN", "message": "no API token found",
                                              "cmd": "vorn-wiki auth token --set <TOKEN>"}])"));
    } else {
      EXPECT_FALSE(env.contains("hints"));
    }
    // Secrets longer than 8 bytes must not appear anywhere on stdout. The size filter also skips
    // the empty config token, which find would always report at position 0.
    for (const auto& secret : {c.file_token, c.env_token, c.radarav_token})
      if (secret && secret->size() > 8) {
        EXPECT_EQ(r.out.find(*secret), std::string::npos);
      }
  }
  // Token display never contacts the registry, in any of the cases.
  EXPECT_TRUE(reg.requests().empty());
}

// --set stores the value verbatim, surrounding spaces included, and keeps the existing aliases
// while rewriting the file in the full layout.
TEST_F(AuthVerb, SetStoresAsGivenAndLogoutClears) {
  write_config(R"({"registry_url": null, "aliases": {"pl": "pkg list"}})");
  auto r = sb.run_here({"auth", "token", "--set", " spaced token ", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json(), Json::parse(R"({"status": "ok", "data": {"token_present": true, "token_source": "config"},
      "hints": [{"level": "info", "code": "TOKEN_SAVED", "message": "token saved to config"}]})"));
  EXPECT_EQ(slurp(sb.config_file()),
            "{\n  \"registry_url\": null,\n  \"api_token\": \" spaced token \",\n  \"insecure\": null,\n"
            "  \"aliases\": {\n    \"pl\": \"pkg list\"\n  }\n}");

  const Json cleared_hint = Json::parse(R"j([{"level": "info", "code": "TOKEN_CLEARED",
      "message": "removed the token from config (env/container tokens are unaffected)"}])j");
  // Logout runs twice. The first run clears a present token (cleared true). The second finds none
  // (cleared false) but gives the same hint and leaves the same file.
  for (bool had_token : {true, false}) {
    r = sb.run_here({"auth", "logout", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_json()["data"], Json({{"cleared", had_token}}));
    EXPECT_EQ(r.out_json()["hints"], cleared_hint);
    EXPECT_EQ(slurp(sb.config_file()), "{\n  \"registry_url\": null,\n  \"api_token\": null,\n  \"insecure\": null,\n"
                                       "  \"aliases\": {\n    \"pl\": \"pkg list\"\n  }\n}");
  }

  // An empty stored token counts as stored for --set and as none afterwards.
  ASSERT_EQ(sb.run_here({"auth", "token", "--set", ""}).status, 0);
  // The stored empty token shows as none here, yet the following logout still reports cleared
  // true.
  r = sb.run_here({"auth", "token", "--json"});
  EXPECT_EQ(r.out_json()["data"], Json({{"token_present", false}, {"token_source", "none"}}));
  EXPECT_EQ(sb.run_here({"auth", "logout", "--json"}).out_json()["data"]["cleared"], true);
  EXPECT_TRUE(reg.requests().empty());
}

// A non-string api_token makes all three subcommands fail with status 1, nothing on stdout and an
// error envelope on stderr. The final check shows that neither --set nor logout overwrote the
// file.
TEST_F(AuthVerb, BrokenConfigurationFailsEvenTheLocalSubcommands) {
  write_config("{\"api_token\": 5}");
  for (std::vector<std::string> args : {std::vector<std::string>{"auth", "token", "--set", "x", "--json"},
                                        {"auth", "logout", "--json"},
                                        {"auth", "token", "--json"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["status"], "error");
  }
  EXPECT_EQ(slurp(sb.config_file()), "{\"api_token\": 5}");
}

// The login posts "{}" with the env token as a bearer token. expires_in falls back to 60 when it
// is missing, negative or non-integer (1.5). --next is normalized, percent-encoded and appended as
// "&next=…", even to a url "u" that has no '?'. --page overrides --next, adds a public_url and
// adds the DUAL_VIEW hint.
TEST_F(AuthVerb, LoginMintsALinkWithDeepLinkAndDualView) {
  sb.env["VORN_REZO_TOKEN"] = "tok-123";
  struct Case {
    std::vector<std::string> flags;
    Json reply;
    Json data;
    std::vector<std::string> codes;
    std::string single_use_message;
  };
  const std::string base = reg.url();
  std::vector<Case> cases = {
      {{},
       {{"url", "https://w.example/magic?t=1"}, {"expires_in", 120}},
       {{"logged_in_url", "https://w.example/magic?t=1"}, {"expires_in", 120}, {"single_use", true}},
       {"FULL_IDENTITY_SESSION", "SINGLE_USE_LINK"},
       "single-use and expires in 120s -- mint a fresh one per navigate"},
      {{"--next", "vorn/my-page"},
       {{"url", "https://w.example/m?t=1"}},
       {{"logged_in_url", "https://w.example/m?t=1&next=%2Fvorn%2Fmy-page"}, {"expires_in", 60}, {"single_use", true}},
       {"FULL_IDENTITY_SESSION", "SINGLE_USE_LINK"},
       "single-use and expires in 60s -- mint a fresh one per navigate"},
      {{"--next", "https://evil.example/a/b?x=1"},
       {{"url", "u"}, {"expires_in", -5}},
       {{"logged_in_url", "u&next=%2Fa%2Fb%3Fx%3D1"}, {"expires_in", 60}, {"single_use", true}},
       {"FULL_IDENTITY_SESSION", "SINGLE_USE_LINK"},
       "single-use and expires in 60s -- mint a fresh one per navigate"},
      {{"--page", "//vorn/p", "--next", "/ignored"},
       {{"url", "u"}, {"expires_in", 1.5}},
       {{"logged_in_url", "u&next=%2Fvorn%2Fp"},
        {"expires_in", 60},
        {"single_use", true},
        {"public_url", base + "/vorn/p"}},
       {"FULL_IDENTITY_SESSION", "SINGLE_USE_LINK", "DUAL_VIEW"},
       "single-use and expires in 60s -- mint a fresh one per navigate"},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("POST", "/api/auth/browser-session", Reply::json(200, c.reply));
    // The registry is given with a trailing slash, yet the expected public_url has no double
    // slash, so that slash is dropped before joining.
    sb.registry(reg.url() + "/");
    auto data = c.data;
    // The expected public_url is rebuilt from reg.url(), matching the registry set just above.
    if (data.contains("public_url")) data["public_url"] = reg.url() + "/vorn/p";
    std::vector<std::string> args{"auth", "login", "--json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"], data);
    std::vector<std::string> codes;
    for (const auto& h : env["hints"]) codes.push_back(h["code"]);
    EXPECT_EQ(codes, c.codes);
    // hints[1] is SINGLE_USE_LINK in every case, and its message carries the effective expiry, 60
    // for the fallback cases.
    EXPECT_EQ(env["hints"][1]["message"], c.single_use_message);
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, "{}");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-123");
  }
}

// The three hint texts are pinned word for word, in order. With --page, DUAL_VIEW comes last.
TEST_F(AuthVerb, LoginHintsCarryTheirFixedTexts) {
  reg.on("POST", "/api/auth/browser-session", Reply::json(200, {{"url", "u"}, {"expires_in", 30}}));
  auto r = sb.run_here({"auth", "login", "--page", "a/b", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["hints"], Json::parse(R"j([
    {"level": "warn", "code": "FULL_IDENTITY_SESSION",
     "message": "this logs a real browser in as your FULL identity: the cookie carries your Tessary SSO token (HttpOnly, host-only to the wiki)",
     "action": "fine for per-identity use; don't build a keep-everything-logged-in loop on it until Tessary can mint a wiki-scoped child session"},
    {"level": "info", "code": "SINGLE_USE_LINK", "message": "single-use and expires in 30s -- mint a fresh one per navigate"},
    {"level": "info", "code": "DUAL_VIEW",
     "message": "public_url is what a logged-out visitor sees; logged_in_url is the same page as you",
     "action": "open them in two surfaces and diff -- no second browser profile needed (e.g. private README, org-only files)"}
  ])j"));
}

// A 404 counts as a missing route only when its body is not JSON or is JSON without a "code". That
// case gives an "unavailable" envelope on stdout with exit 0. A 404 carrying a code, a 401, and a
// 2xx reply with no string url are errors with exit 1, and their http_status is echoed.
TEST_F(AuthVerb, LoginUnwantedRepliesAndMissingRoute) {
  struct Case {
    Reply reply;
    int exit;
    const char* status;
  };
  std::vector<Case> cases = {
      {Reply::json(404, {{"error", "no route"}}), 0, "unavailable"},
      {Reply::text(404, "<html>", "text/html"), 0, "unavailable"},
      {Reply::json(404, {{"error", "x"}, {"code", "NOT_FOUND"}}), 1, "error"},
      {Reply::json(401, {{"error", "bad token"}}), 1, "error"},
      {Reply::json(200, {{"url", 5}}), 1, "error"},
      {Reply::json(201, {{"expires_in", 5}}), 1, "error"},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("POST", "/api/auth/browser-session", c.reply);
    auto r = sb.run_here({"auth", "login", "--json", "--open"});  // --open never runs after a failed mint
    EXPECT_EQ(r.status, c.exit) << c.reply.body;
    // Success and unavailable envelopes go to stdout; error envelopes go to stderr.
    auto env = Json::parse(c.exit == 0 ? r.out : r.err);
    EXPECT_EQ(env["status"], c.status);
    if (c.exit == 0) {
      EXPECT_EQ(env, Json::parse(R"({"status": "unavailable", "data": {"verb": "login"}, "hints": [
        {"level": "warn", "code": "ENDPOINT_NOT_YET_AVAILABLE",
         "message": "browser login needs POST /api/auth/browser-session, which is not live on this registry yet",
         "action": "set the token directly for now", "cmd": "vorn-wiki auth token --set <TOKEN>"}]})"));
    } else {
      EXPECT_EQ(env["data"]["http_status"], c.reply.status);
    }
  }
}

// Port 1 on loopback is expected to refuse the connection. The error text must begin with the
// method and the full URL.
TEST_F(AuthVerb, LoginTransportFailureIsAnError) {
  sb.registry("http://127.0.0.1:1");
  auto r = sb.run_here({"auth", "login", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err_json()["data"]["error"].get<std::string>().rfind("POST http://127.0.0.1:1/api/auth/browser-session", 0),
      0u);
}

// A stand-in vorn-cli: logs each call's arguments, prints $VC_TABS for the
// tabs listing, and fails the calls whose second or third word is $VC_FAIL.
const char* k_vorn_cli = R"(#!/bin/sh
printf '%s\n' "$*" >> "$VC_LOG"
if [ -n "$VC_FAIL" ] && { [ "$2" = "$VC_FAIL" ] || [ "$3" = "$VC_FAIL" ]; }; then echo "  boom  " >&2; exit 3; fi
if [ "$2" = workspace ]; then printf '%s' "$VC_TABS"; fi
exit 0
)";

// Each test mints the same URL, installs the stub script as vorn-cli in the sandbox, and points
// VC_LOG at a file in the sandbox root so every call can be read back.
struct WebviewLogin : AuthVerb {
  std::filesystem::path log;
  void SetUp() override {
    AuthVerb::SetUp();
    reg.on("POST", "/api/auth/browser-session", Reply::json(200, {{"url", "https://w.example/m?t=1"}}));
    sb.stub("vorn-cli", k_vorn_cli);
    log = sb.root() / "vorn-cli.log";
    sb.env["VC_LOG"] = log.string();
  }
  // calls() deletes the log after reading it, so the next case sees only its own invocations.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::filesystem::remove(log);
    return out;
  }
};

// The default tab name is "Dudo". If a listed tab has the wanted name, it is navigated. Otherwise
// a tab is opened with a listed panelId and then set-proxy false is run on it: case 2 takes p2
// past the tab named Visual Studio Code, and case 3 takes p9 from a nameless tab. The URL carries
// "&next=%2Fa" from --next a.
TEST_F(WebviewLogin, ReusesOrCreatesTheTab) {
  const std::string url = "https://w.example/m?t=1&next=%2Fa";
  struct Case {
    std::string tab_flag, tabs;
    std::vector<std::string> calls;
    std::string message;
  };
  std::vector<Case> cases = {
      {"",
       R"({"tabs": [{"name": "Other", "panelId": "p1"}, {"name": "Dudo", "panelId": "p2"}]})",
       {"lumetta workspace tabs", "lumetta webview navigate --name Dudo " + url},
       "reused tab \"Dudo\" and navigated it to the logged-in URL"},
      {"rezo",
       R"({"tabs": [{"name": "Visual Studio Code", "panelId": "vs"}, {"name": "Dudo", "panelId": "p2"}]})",
       {"lumetta workspace tabs", "lumetta webview open-or-refresh --name rezo --url " + url + " --panel-id p2",
        "lumetta webview set-proxy false --name rezo"},
       "created tab \"rezo\" and navigated it to the logged-in URL"},
      {"",
       R"({"tabs": [{"panelId": "p9"}], "other": 1})",
       {"lumetta workspace tabs", "lumetta webview open-or-refresh --name Dudo --url " + url + " --panel-id p9",
        "lumetta webview set-proxy false --name Dudo"},
       "created tab \"Dudo\" and navigated it to the logged-in URL"},
  };
  for (const auto& c : cases) {
    sb.env["VC_TABS"] = c.tabs;
    std::vector<std::string> args{"auth", "login", "--next", "a", "--open", "--json"};
    if (!c.tab_flag.empty()) args.insert(args.end(), {"--tab", c.tab_flag});
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Index 2 follows the two mint hints. No DUAL_VIEW hint comes between them because --page is
    // not given.
    auto hint = r.out_json()["hints"][2];
    EXPECT_EQ(hint["code"], "OPENED_IN_WEBVIEW");
    EXPECT_EQ(hint["level"], "info");
    EXPECT_EQ(hint["message"], c.message);
    EXPECT_EQ(hint["action"], "embedded webviews are iframe contexts; if the page still shows Login, the wiki "
                              "session cookie (SameSite) does not ride in iframes yet");
    EXPECT_EQ(calls(), c.calls) << c.tabs;
  }
}

// A failure never fails the login: the status stays ok and a warning hint is added. The stub's "
// boom  " appears trimmed to "boom". The call count shows where each attempt stopped. The fallback
// cmd quotes the tab name and a URL placeholder.
TEST_F(WebviewLogin, FailuresBecomeAWarningAndTheLoginStillSucceeds) {
  struct Case {
    std::string tabs, fail, message;
    std::size_t calls;
  };
  std::vector<Case> cases = {
      {"not json", "", "could not drive a webview tab: tabs list unparseable: ", 1},
      {R"({"tabs": [{"name": "Visual Studio Code", "panelId": "vs"}]})", "",
       "could not drive a webview tab: no webview pane found to open the tab in", 1},
      {R"({"tabs": [{"name": "A"}, {"name": "B", "panelId": "p"}]})", "",
       "could not drive a webview tab: no webview pane found to open the tab in", 1},
      {R"({"tabs": {"name": "Dudo"}})", "", "could not drive a webview tab: no webview pane found to open the tab in",
       1},
      {"{}", "workspace", "could not drive a webview tab: vorn-cli lumetta workspace tabs failed: boom", 1},
      {R"({"tabs": [{"name": "Dudo"}]})", "webview",
       "could not drive a webview tab: vorn-cli lumetta webview navigate --name Dudo https://w.example/m?t=1 failed: "
       "boom",
       2},
      {R"({"tabs": [{"name": "X", "panelId": "p"}]})", "webview",
       "could not drive a webview tab: vorn-cli lumetta webview open-or-refresh --name Dudo --url "
       "https://w.example/m?t=1 --panel-id p failed: boom",
       2},  // set-proxy is not run after a failed open
  };
  for (const auto& c : cases) {
    sb.env["VC_TABS"] = c.tabs;
    // VC_FAIL fails any stub call whose second or third word matches. "workspace" fails the tabs
    // listing, and "webview" fails navigate or open-or-refresh.
    sb.env["VC_FAIL"] = c.fail;
    auto r = sb.run_here({"auth", "login", "--open", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["status"], "ok");
    auto hint = env["hints"][2];
    EXPECT_EQ(hint["code"], "WEBVIEW_OPEN_FAILED");
    EXPECT_EQ(hint["level"], "warn");
    // Exact, except where the text ends in the JSON reader's own message.
    if (c.message.back() == ' ') {
      EXPECT_EQ(hint["message"].get<std::string>().rfind(c.message, 0), 0u);
    } else {
      EXPECT_EQ(hint["message"], c.message);
    }
    EXPECT_EQ(hint["action"], "open it by hand");
    EXPECT_EQ(hint["cmd"], "vorn-cli lumetta webview navigate --name \"Dudo\" \"<logged_in_url>\"");
    EXPECT_EQ(calls().size(), c.calls) << c.tabs;
  }
}

TEST_F(WebviewLogin, MissingProgramAndFailingProxyStep) {
  // With the stub removed and PATH limited to the sandbox bin, vorn-cli cannot be started, and the
  // message gives the launch error after "not runnable: ".
  std::filesystem::remove(sb.bin() / "vorn-cli");
  sb.env["PATH"] = sb.bin().string();  // no vorn-cli anywhere
  auto r = sb.run_here({"auth", "login", "--open", "--tab", "My Tab", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto hint = r.out_json()["hints"][2];
  EXPECT_EQ(hint["message"].get<std::string>().rfind("could not drive a webview tab: vorn-cli not runnable: ", 0), 0u);
  EXPECT_EQ(hint["cmd"], "vorn-cli lumetta webview navigate --name \"My Tab\" \"<logged_in_url>\"");

  // A failing proxy step after a successful open is not reported.
  sb.env.erase("PATH");
  sb.stub("vorn-cli", k_vorn_cli);
  sb.env["VC_TABS"] = R"({"tabs": [{"name": "X", "panelId": "p"}]})";
  sb.env["VC_FAIL"] = "set-proxy";
  r = sb.run_here({"auth", "login", "--open", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["hints"][2]["code"], "OPENED_IN_WEBVIEW");
  EXPECT_EQ(calls().size(), 3u);
}

}  // namespace
