// `shortcut`: claim, resolve, list and release through the registry.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::Sandbox;

namespace {

using Args = std::vector<std::string>;

struct Shortcut : testsupport::RegistryTest {};

TEST_F(Shortcut, EachSubcommandSendsOneRequest) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    const char* body;
  };
  std::vector<Case> cases = {
      {{"claim", "ad", "team/tools"}, "POST", "/api/shortcuts", R"({"shortcut":"ad","target":"team/tools"})"},
      {{"claim", "ad", "team/tools", "--note", "why"},
       "POST",
       "/api/shortcuts",
       R"({"shortcut":"ad","target":"team/tools","note":"why"})"},
      {{"claim", "--note", "", "a/b", "team/tools"},
       "POST",
       "/api/shortcuts",
       R"({"shortcut":"a/b","target":"team/tools","note":""})"},
      {{"resolve", "a/b"}, "GET", "/api/shortcuts/a%2Fb", ""},
      {{"resolve", ".."}, "GET", "/api/shortcuts/%2E%2E", ""},
      {{"list"}, "GET", "/api/shortcuts", ""},
      {{"release", "my name"}, "DELETE", "/api/shortcuts/my%20name", ""},
  };
  for (auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, Reply::json(200, {{"shortcut", "ad"}}));
    sb.registry(r2.url());
    Args args{"shortcut"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << c.target << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u);
    EXPECT_EQ(r2.requests()[0].body, c.body) << c.args[0];
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"shortcut", "ad"}}}}));
  }
}

TEST_F(Shortcut, RegistryAnswerIsPassedThrough) {
  reg.on("GET", "/api/shortcuts", Reply::json(200, Json::array()));
  auto r = sb.run_here({"shortcut", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"status\": \"ok\",\n  \"data\": []\n}\n");

  reg.on("DELETE", "/api/shortcuts/ad", Reply::empty(204));
  r = sb.run_here({"shortcut", "release", "ad", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json({{"status", 204}}));
}

TEST_F(Shortcut, RefusalsAndMissing404AreErrors) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    Reply reply;
  };
  std::vector<Case> cases = {
      {{"claim", "ad", "x/y"}, "POST", "/api/shortcuts", Reply::json(409, {{"error", "taken"}})},
      {{"resolve", "nope"}, "GET", "/api/shortcuts/nope", Reply::json(404, {{"error", "no such shortcut"}})},
      {{"release", "ad"}, "DELETE", "/api/shortcuts/ad", Reply::json(403, {{"error", "not yours"}})},
  };
  for (auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, c.reply);
    sb.registry(r2.url());
    Args args{"shortcut"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 1) << c.target;
    EXPECT_EQ(r.out, "");
    auto env = r.err_json();
    EXPECT_EQ(env["status"], "error");
    EXPECT_EQ(env["data"]["http_status"], c.reply.status);
    EXPECT_EQ(env["data"]["response"], Json::parse(c.reply.body));
  }
}

TEST_F(Shortcut, UsageErrors) {
  for (Args args : {Args{"shortcut", "claim"}, Args{"shortcut", "claim", "ad"}, Args{"shortcut", "resolve"},
                    Args{"shortcut", "release"}, Args{"shortcut", "list", "x"},
                    Args{"shortcut", "claim", "a", "b", "--note", "1", "--note", "2"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
