// `pkg vouch|dist-tag|deprecate|notes`: one request each, its body and
// target, the data and hints printed, and the local refusals that send
// nothing.
#include <gtest/gtest.h>

#include "registry_test.hpp"

using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct PkgManage : testsupport::RegistryTest {
  testsupport::RunResult pkg(Args args) {
    args.insert(args.begin(), "pkg");
    args.push_back("--json");
    return sb.run_here(args);
  }
};

TEST_F(PkgManage, VouchMessageFollowsTheAnswer) {
  struct Case {
    Args args;
    std::string method;
    Json reply;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"o/s@1.2.0"}, "POST", {{"count", 3}}, "vouched for o/s (3 total)"},
      {{"o/s"}, "POST", {{"count", -1}}, "vouched for o/s"},
      {{"o/s"}, "POST", {{"count", 2.5}}, "vouched for o/s"},
      {{"o/s", "--remove"}, "DELETE", Json::object(), "retracted your vouch from o/s"},
      {{"o/s", "--remove"}, "DELETE", {{"vouched", true}, {"count", 0}}, "vouched for o/s (0 total)"},
  };
  for (const auto& c : cases) {
    reg.on(c.method, "/api/packages/o/s/vouch", Reply::json(200, c.reply));
    Args args{"vouch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = pkg(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sent = reg.requests().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.body, c.method == "POST" ? "{}" : "");
    auto env = r.out_json();
    EXPECT_EQ(env["data"], c.reply);
    EXPECT_EQ(env["hints"][0]["code"], "VOUCHED");
    EXPECT_EQ(env["hints"][0]["message"], c.message);
  }
  reg.on("POST", "/api/packages/o/t/vouch", Reply::json(401, {{"error", "login"}}));
  auto refused = pkg({"vouch", "o/t"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err_json()["data"]["http_status"], 401);
  EXPECT_TRUE(reg.unexpected().empty());
}

TEST_F(PkgManage, DistTagSubverbs) {
  reg.on("PUT", "/api/packages/o/s/dist-tags/be%20ta", Reply::json(200, {{"ok", true}}));
  auto add = pkg({"dist-tag", "add", "o/s@2.0.0", "be ta"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(reg.requests().back().body, R"({"version":"2.0.0"})");
  EXPECT_EQ(add.out_json()["data"].dump(),
            Json({{"tagged", "o/s@2.0.0"}, {"tag", "be ta"}, {"response", {{"ok", true}}}}).dump());

  reg.on("PUT", "/api/packages/o/s/dist-tags/beta", Reply::json(200, Json::object()));
  auto empty_version = pkg({"dist-tag", "add", "o/s@", "beta"});
  ASSERT_EQ(empty_version.status, 0) << empty_version.err;
  EXPECT_EQ(reg.requests().back().body, R"({"version":"latest"})");

  const auto before = reg.requests().size();
  auto no_version = pkg({"dist-tag", "add", "o/s", "beta"});
  EXPECT_EQ(no_version.status, 1);
  EXPECT_EQ(no_version.err_json()["data"]["error"],
            "dist-tag add requires an explicit version: <owner>/<slug>@<version>");
  EXPECT_EQ(reg.requests().size(), before);

  reg.on("DELETE", "/api/packages/o/s%401.0/dist-tags/beta", Reply::json(200, {{"removed", true}}));
  auto rm = pkg({"dist-tag", "rm", "o/s@1.0", "beta"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  EXPECT_EQ(rm.out_json()["data"].dump(),
            Json({{"removed_tag", "beta"}, {"from", "o/s@1.0"}, {"response", {{"removed", true}}}}).dump());

  reg.on("GET", "/api/packages/o/s/dist-tags", Reply::json(200, {{"latest", "2.0.0"}}));
  auto ls = pkg({"dist-tag", "ls", "o/s"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(ls.out_json()["data"], Json({{"latest", "2.0.0"}}));

  // A refusal is an error value naming method, path, status and message.
  reg.on("GET", "/api/packages/o/x/dist-tags", Reply::json(401, {{"error", "sign in"}}));
  auto refused = pkg({"dist-tag", "ls", "o/x"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err_json()["data"]["error"], "GET /api/packages/o/x/dist-tags returned 401: sign in");
  EXPECT_TRUE(reg.unexpected().empty());
}

TEST_F(PkgManage, DeprecateMessageWords) {
  struct Case {
    Args words;
    std::string message;
    std::string result;
  };
  std::vector<Case> cases = {
      {{"use", "v2", "instead"}, "use v2 instead", "deprecated o/s@1.0.0"},
      {{"--not-an-option", "x"}, "--not-an-option x", "deprecated o/s@1.0.0"},
      {{}, "", "un-deprecated o/s@1.0.0"},
      {{"  ", " "}, "", "un-deprecated o/s@1.0.0"},
  };
  reg.on("PUT", "/api/packages/o/s/1.0.0/deprecate", Reply::json(200, {{"ok", true}}));
  for (const auto& c : cases) {
    Args args{"pkg", "deprecate", "o/s@1.0.0"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg.requests().back().body, Json({{"message", c.message}}).dump());
    EXPECT_NE(r.err.find("[OK]: " + c.result), std::string::npos) << r.err;
    EXPECT_EQ(Json::parse(r.out).dump(), Json({{"result", c.result}, {"response", {{"ok", true}}}}).dump());
  }
  const auto before = reg.requests().size();
  auto unversioned = pkg({"deprecate", "o/s", "old"});
  EXPECT_EQ(unversioned.status, 1);
  EXPECT_EQ(unversioned.err_json()["data"]["error"],
            "deprecate requires an explicit version: <owner>/<slug>@<version>");
  EXPECT_EQ(reg.requests().size(), before);
  EXPECT_TRUE(reg.unexpected().empty());
}

TEST_F(PkgManage, NotesFromFileOrMessage) {
  testsupport::TempDir dir;
  auto file = dir.write("notes.md", "# 1.0\n\n- fixed\n");
  auto latin1 = dir.write("bad.md", "caf\xE9");
  reg.on("PUT", "/api/packages/o/s/latest/notes", Reply::json(200, {{"ok", 1}}));
  reg.on("PUT", "/api/packages/o/s/1.0.0/notes", Reply::json(200, {{"ok", 2}}));

  auto msg = pkg({"notes", "o/s", "-m", "hello"});
  ASSERT_EQ(msg.status, 0) << msg.err;
  EXPECT_EQ(reg.requests().back().body, R"({"notes":"hello"})");
  EXPECT_EQ(msg.out_json()["data"].dump(), Json({{"updated", "o/s@latest"}, {"response", {{"ok", 1}}}}).dump());

  auto both = pkg({"notes", "o/s@1.0.0", "--message", "ignored", "--file", file.string()});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(reg.requests().back().json()["notes"], "# 1.0\n\n- fixed\n");
  EXPECT_EQ(both.out_json()["data"]["updated"], "o/s@1.0.0");

  const auto before = reg.requests().size();
  struct Refusal {
    Args args;
    std::string error_prefix;
  };
  std::string missing = (dir.path() / "missing.md").string();
  for (const auto& c :
       {Refusal{{"notes", "o/s"}, "provide --message \"...\" or --file notes.md"},
        Refusal{{"notes", "o/s", "-m", "x", "--file", missing}, "reading " + missing + ": No such file"},
        Refusal{{"notes", "o/s", "--file", latin1.string()}, "reading " + latin1.string() + ": "}}) {
    auto r = pkg(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_json()["data"]["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << r.err;
  }
  EXPECT_EQ(reg.requests().size(), before);
  EXPECT_TRUE(reg.unexpected().empty());
}

}  // namespace
