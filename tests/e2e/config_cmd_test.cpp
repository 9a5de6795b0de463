// The `config` verb against a sandboxed configuration folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_runner.hpp"

using testsupport::Sandbox;

using testsupport::slurp;

namespace {

struct ConfigVerb : ::testing::Test {
  Sandbox sb;
  void write_config(const std::string& text) { sb.write_config(text); }
};

// Seeds a file holding aliases, a key the program does not know, and a token, then checks how
// set-registry rewrites it. The expected file lists registry_url, api_token, insecure and aliases
// in that order, writes insecure as null while it is unset, and does not contain "unknown".
TEST_F(ConfigVerb, SettersRewriteTheExactFileAndKeepEverythingElse) {
  write_config(R"({"aliases": {"pl": "pkg list"}, "unknown": 1, "api_token": "t0"})");
  auto r = sb.run_here({"config", "set-registry", "http://r.example/", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"status\": \"ok\",\n  \"data\": {\n    \"registry\": \"http://r.example\"\n  },\n  \"hints\": [\n"
            "    {\n      \"level\": \"info\",\n      \"code\": \"CONFIG_SAVED\",\n"
            "      \"message\": \"registry set to http://r.example/\"\n    }\n  ]\n}\n");
  EXPECT_EQ(slurp(sb.config_file()),
            "{\n  \"registry_url\": \"http://r.example/\",\n  \"api_token\": \"t0\",\n  \"insecure\": null,\n"
            "  \"aliases\": {\n    \"pl\": \"pkg list\"\n  }\n}");

  // Each later setter changes only its own key. The token s"ecret is stored JSON-escaped, as
  // s\"ecret.
  ASSERT_EQ(sb.run_here({"config", "set-insecure", "true"}).status, 0);
  ASSERT_EQ(sb.run_here({"config", "set-token", "s\"ecret"}).status, 0);
  EXPECT_EQ(slurp(sb.config_file()),
            "{\n  \"registry_url\": \"http://r.example/\",\n  \"api_token\": \"s\\\"ecret\",\n  \"insecure\": true,\n"
            "  \"aliases\": {\n    \"pl\": \"pkg list\"\n  }\n}");
}

// Every case runs in the same sandbox, so the config file builds up from one case to the next.
// set-token with an empty value still reports token_present true, and a bare set-insecure stores
// false.
TEST_F(ConfigVerb, EachSetterReportsItsOwnDataAndHint) {
  struct Case {
    std::vector<std::string> args;
    Json data;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"set-token", "abc"}, {{"token_present", true}, {"token_source", "config"}}, "token saved to config"},
      {{"set-token", ""}, {{"token_present", true}, {"token_source", "config"}}, "token saved to config"},
      {{"set-insecure"}, {{"insecure_tls", false}}, "insecure TLS set to false"},
      {{"set-insecure", "true"}, {{"insecure_tls", true}}, "insecure TLS set to true"},
      {{"set-insecure", "false"}, {{"insecure_tls", false}}, "insecure TLS set to false"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"config"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"], c.data) << c.args[0];
    EXPECT_EQ(env["hints"], Json::parse(R"([{"level":"info","code":"CONFIG_SAVED","message":")" + c.message + "\"}]"));
    // "abc" is the token from the first case; no output from any case may contain it.
    EXPECT_EQ(r.out.find("abc"), std::string::npos);  // the token is never echoed
  }
}

TEST_F(ConfigVerb, ShowResolvesSourcesWithoutPrintingTheToken) {
  sb.env["VORN_REZO_TOKEN"] = "env-secret-token";
  sb.env["VORN_REZO_INSECURE"] = "1";
  sb.env["VORN_REZO_REGISTRY"] = "https://env.example//";
  auto r = sb.run_here({"config", "show", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json::parse(R"({"registry": "https://env.example", "token_present": true,
      "token_source": "env:VORN_REZO_TOKEN", "insecure_tls": true, "config_path": ")" +
                                              sb.config_file().string() + "\"}"));
  EXPECT_EQ((r.out + r.err).find("env-secret-token"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(sb.config_file()));  // show creates nothing

  // A stored false does not override the variable; the setter reports what it stored.
  r = sb.run_here({"config", "set-insecure", "false", "--json"});
  // The setter reports the false it stored. show still resolves true, because VORN_REZO_INSECURE=1
  // wins over a stored false.
  EXPECT_EQ(r.out_json()["data"]["insecure_tls"], false);
  EXPECT_EQ(sb.run_here({"config", "show", "--json"}).out_json()["data"]["insecure_tls"], true);

  // An empty stored token hides the variable and resolves to none.
  ASSERT_EQ(sb.run_here({"config", "set-token", ""}).status, 0);
  auto data = sb.run_here({"config", "show", "--json"}).out_json()["data"];
  // A stored empty token takes precedence over VORN_REZO_TOKEN, so show reports no token while the
  // source stays "config".
  EXPECT_EQ(data["token_present"], false);
  EXPECT_EQ(data["token_source"], "config");
}

TEST_F(ConfigVerb, PathPrintsAnObjectEvenInHumanMode) {
  // With no --json flag, path still prints a JSON object (not the envelope) and writes nothing to
  // stderr.
  auto r = sb.run_here({"config", "path"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"config_path\": \"" + sb.config_file().string() + "\"\n}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ConfigVerb, UsageErrorsExitTwoAndWriteNothing) {
  // Each case exits 2 with empty stdout. The cases are a missing subcommand, setters missing their
  // value, and set-insecure with anything other than exactly "true" or "false", so "TRUE" and "1"
  // are refused too.
  for (std::vector<std::string> args : {std::vector<std::string>{"config"},
                                        {"config", "set-registry"},
                                        {"config", "set-token"},
                                        {"config", "set-insecure", "yes"},
                                        {"config", "set-insecure", "TRUE"},
                                        {"config", "set-insecure", "1"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(sb.config_file()));
}

TEST_F(ConfigVerb, BrokenFileIsAnErrorAndStaysUntouched) {
  // "insecure" holds the string "true" instead of a boolean, which makes the file invalid. Both a
  // reader (show) and a writer (set-registry) must fail on it.
  write_config("{\"insecure\": \"true\"}");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"config", "show", "--json"}, {"config", "set-registry", "http://x", "--json"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["status"], "error");
    // The error text has to name the offending key.
    EXPECT_NE(r.err_json()["data"]["error"].get<std::string>().find("insecure"), std::string::npos);
  }
  // The file must keep its exact bytes after both failures.
  EXPECT_EQ(slurp(sb.config_file()), "{\"insecure\": \"true\"}");
}

TEST_F(ConfigVerb, UnwritableLocationFailsWithoutSavedHint) {
  // A plain file where the configuration folder belongs: nothing to load,
  // and nothing can be saved (even as root).
  std::ofstream(sb.config_file().parent_path()) << "x";
  // Exit 1 and an error envelope on stderr, and the CONFIG_SAVED hint must not appear anywhere in
  // stderr.
  auto r = sb.run_here({"config", "set-token", "x", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_json()["status"], "error");
  EXPECT_EQ(r.err.find("CONFIG_SAVED"), std::string::npos);
}

}  // namespace
