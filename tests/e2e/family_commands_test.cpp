// `family`: one request per subcommand, the reply printed unchanged.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct FamilyCommands : testsupport::RegistryTest {};

TEST_F(FamilyCommands, RequestsAndReplies) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    std::string body;
    Reply reply;
    Json data;
  };
  std::vector<Case> cases = {
      {{"show", "owner/slug"},
       "GET",
       "/api/pages/owner/slug/family",
       "",
       Reply::json(200, {{"anchor", "x"}}),
       {{"anchor", "x"}}},
      {{"show", "my slug"},
       "GET",
       "/api/pages/my%20slug/family",
       "",
       Reply::json(200, Json::array({1, 2})),
       Json::array({1, 2})},
      {{"show", "o/a/b"}, "GET", "/api/pages/o/a%2Fb/family", "", Reply::empty(200), {{"status", 200}}},
      {{"add-child", "a/parent", "b/kid"},
       "POST",
       "/api/pages/a/parent/family/children",
       R"({"child":"b/kid"})",
       Reply::json(201, {{"ok", true}}),
       {{"ok", true}}},
      // The child travels exactly as typed.
      {{"add-child", "a/parent", " b/k id "},
       "POST",
       "/api/pages/a/parent/family/children",
       R"({"child":" b/k id "})",
       Reply::empty(204),
       {{"status", 204}}},
      {{"remove-child", "a/parent", "b/kid"},
       "DELETE",
       "/api/pages/a/parent/family/children",
       R"({"child":"b/kid"})",
       Reply::json(200, {{"ok", true}}),
       {{"ok", true}}},
      {{"anchor", "a/parent", "b/kid"},
       "PUT",
       "/api/pages/a/parent/family/anchor",
       R"({"child":"b/kid"})",
       Reply::text(200, "done"),
       {{"raw", "done"}}},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, c.reply);
    sb.registry(r2.url());
    Args args{"family"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run(args);
    ASSERT_EQ(r.status, 0) << c.target << "\n" << r.err;
    auto reqs = r2.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body) << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    }
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", c.data}})) << c.target;
  }
}

TEST_F(FamilyCommands, AnyFailureIsTheErrorEnvelope) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    Reply reply;
  };
  std::vector<Case> cases = {
      {{"show", "a/b"}, "GET", "/api/pages/a/b/family", Reply::empty(404)},
      {{"show", "a/b"}, "GET", "/api/pages/a/b/family", Reply::json(404, {{"error", "no"}})},
      {{"anchor", "a/b", "c/d"},
       "PUT",
       "/api/pages/a/b/family/anchor",
       Reply::json(409, {{"error", "not a child"}, {"code", "NOT_A_FAMILY_CHILD"}})},
      {{"remove-child", "a/b", "c/d"}, "DELETE", "/api/pages/a/b/family/children", Reply::json(403, {{"error", "no"}})},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on(c.method, c.target, c.reply);
    sb.registry(r2.url());
    Args args{"family"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run(args);
    EXPECT_EQ(r.status, 1) << c.target;
    EXPECT_EQ(r.out, "");
    Json env = r.err_json();
    EXPECT_EQ(env["status"], "error");
    EXPECT_EQ(env["data"]["http_status"], c.reply.status);
    if (c.reply.status == 409) {
      bool coded = false;
      for (const auto& h : env["hints"]) coded |= h["code"] == "NOT_A_FAMILY_CHILD";
      EXPECT_TRUE(coded) << env.dump();
    }
  }
}

TEST_F(FamilyCommands, ParserRefusalsSendNothing) {
  for (Args args : {Args{"family", "add-child", "a/b"}, Args{"family", "anchor", "a/b"}, Args{"family", "show"},
                    Args{"family", "show", "a/b", "extra"}, Args{"family", "adopt", "a/b"}}) {
    auto r = sb.run(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
