// `pr` verbs: routes, proposed files, the merge failure rule, routes a
// registry may not have deployed, and the command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct Pr : testsupport::RegistryTest {
  testsupport::RunResult run(FakeRegistry& r, Args words, std::optional<std::filesystem::path> cwd = std::nullopt) {
    sb.registry(r.url());
    words.insert(words.begin(), "pr");
    words.push_back("--json");
    return sb.run(words, "", cwd);
  }
};

TEST_F(Pr, RoutesMethodsAndBodies) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    const char* body;
  };
  std::vector<Case> cases = {
      {{"list", "team/site"}, "GET", "/api/pages/team/site/prs", ""},
      {{"list", "team/site", "--status", "merged"}, "GET", "/api/pages/team/site/prs?status=merged", ""},
      {{"list", "team/site", "--status", "closed"}, "GET", "/api/pages/team/site/prs?status=closed", ""},
      {{"view", "a/b"}, "GET", "/api/prs/a%2Fb", ""},
      {{"view", "1 2"}, "GET", "/api/prs/1%202", ""},
      {{"comment", "12", "-b", "hi", "--page", "x/y"}, "POST", "/api/prs/12/comments", R"({"body":"hi"})"},
      {{"merge", "12"}, "POST", "/api/prs/12/merge", "{}"},
      {{"close", "12"}, "POST", "/api/prs/12/close", "{}"},
      {{"diff", "12"}, "GET", "/api/prs/12/diff", ""},
      {{"review", "12", "--approve"}, "POST", "/api/prs/12/review", R"({"action":"approve"})"},
      {{"review", "12", "--approve", "--request-changes", "-b", "fix"},
       "POST",
       "/api/prs/12/review",
       R"({"action":"request-changes","body":"fix"})"},
      {{"revert", "12"}, "POST", "/api/prs/12/revert", "{}"},
      {{"ready", ".."}, "POST", "/api/prs/%2E%2E/ready", "{}"},
      {{"reopen", "12"}, "POST", "/api/prs/12/reopen", "{}"},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on(c.method, c.target, Reply::json(200, {{"id", 12}}));
    auto res = run(r, c.args);
    ASSERT_EQ(res.status, 0) << c.target << "\n" << res.err;
    ASSERT_EQ(r.requests().size(), 1u) << c.target;
    EXPECT_EQ(r.requests()[0].body, c.body) << c.target;
    EXPECT_EQ(res.out_json(), Json({{"status", "ok"}, {"data", {{"id", 12}}}})) << c.target;
  }
}

TEST_F(Pr, CreateSendsCheckedFileContentsBeforeAnyRequest) {
  testsupport::TempDir dir;
  dir.write("docs/a.md", "# A\n");
  dir.write("b.md", "b\n");
  dir.write("empty.md", "");
  dir.write("bad.bin", std::string("\x89PNG\r\n\x1a\n\xff", 9));
  std::filesystem::create_symlink("b.md", dir.path() / "link.md");
  const auto& cwd = dir.path();
  auto abs = (cwd / "b.md").string();

  struct Case {
    Args args;
    Json body;
  };
  std::vector<Case> cases = {
      {{"create", "team/site", "--title", "T", "--files", "./docs/a.md", "././b.md"},
       {{"title", "T"},
        {"files", {{{"path", "docs/a.md"}, {"content", "# A\n"}}, {{"path", "b.md"}, {"content", "b\n"}}}}}},
      {{"create", "team/site", "--files", "b.md", "--title", "T", "--files", "b.md", "-b", "", "--draft"},
       {{"title", "T"},
        {"files", {{{"path", "b.md"}, {"content", "b\n"}}, {{"path", "b.md"}, {"content", "b\n"}}}},
        {"body", ""},
        {"draft", true}}},
      {{"create", "team/site", "--draft", "--title", "T", "--files", "empty.md", "link.md", abs},
       {{"title", "T"},
        {"files",
         {{{"path", "empty.md"}, {"content", ""}},
          {{"path", "link.md"}, {"content", "b\n"}},
          {{"path", abs}, {"content", "b\n"}}}},
        {"draft", true}}},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on("POST", "/api/pages/team/site/prs", Reply::json(201, {{"id", 7}}));
    auto res = run(r, c.args, cwd);
    ASSERT_EQ(res.status, 0) << res.err;
    ASSERT_EQ(r.requests().size(), 1u);
    EXPECT_EQ(r.requests()[0].body, c.body.dump());
  }

  // A backslash becomes '/' after the leading "./" pieces are removed.
  dir.write(".\\docs\\w.md", "w");
  FakeRegistry r;
  r.on("POST", "/api/pages/team/site/prs", Reply::json(201, {{"id", 7}}));
  auto res = run(r, {"create", "team/site", "--title", "T", "--files", ".\\docs\\w.md"}, cwd);
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(r.requests()[0].json()["files"][0]["path"], "./docs/w.md");

  struct Bad {
    Args files;
    std::string message;
  };
  std::vector<Bad> bad = {
      {{"b.md", "nope.md"}, "file not found: nope.md"},
      {{"docs"}, "file not found: docs"},
      {{"b.md", "bad.bin"}, "bad.bin is not UTF-8 text; PRs carry text file contents"},
  };
  for (auto& b : bad) {
    FakeRegistry none;
    Args args{"create", "team/site", "--title", "T", "--files"};
    args.insert(args.end(), b.files.begin(), b.files.end());
    res = run(none, args, cwd);
    EXPECT_EQ(res.status, 1) << b.message;
    EXPECT_EQ(res.err_json()["data"]["error"], b.message);
    EXPECT_TRUE(none.requests().empty());
  }
}

TEST_F(Pr, MergeFailureCarriesTheDraftHintOnlyForAnUncodedDraft400) {
  struct Case {
    int status;
    Json reply;
    bool draft_hint;
  };
  std::vector<Case> cases = {
      {400, {{"error", "PR is a Draft"}}, true},
      {400,
       {{"error", "DRAFT pull requests cannot merge"}, {"hints", {{{"code", "SERVER_OWN"}, {"message", "m"}}}}},
       true},
      {400, {{"error", "PR is a draft"}, {"code", nullptr}}, false},
      {400, {{"error", "PR is a draft"}, {"code", "BAD"}}, false},
      {409, {{"error", "PR is a draft"}}, false},
      {400, {{"error", {{"draft", true}}}}, false},
      {400, {{"error", "conflict"}}, false},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on("POST", "/api/prs/a%2Fb/merge", Reply::json(c.status, c.reply));
    auto res = run(r, {"merge", "a/b"});
    EXPECT_EQ(res.status, 1) << c.reply.dump();
    EXPECT_EQ(res.out, "");
    Json env = res.err_json();
    EXPECT_EQ(env["status"], "error");
    EXPECT_EQ(env["data"], Json({{"http_status", c.status}, {"response", c.reply}}));
    Json hints = env.value("hints", Json::array());
    bool found = false;
    for (const auto& h : hints) {
      EXPECT_NE(h["code"], "SERVER_OWN");
      if (h["code"] == "DRAFT_BLOCKS_MERGE") {
        found = true;
        EXPECT_EQ(h, Json({{"level", "warn"},
                           {"code", "DRAFT_BLOCKS_MERGE"},
                           {"message", "this PR is a draft; drafts cannot be merged"},
                           {"action", "mark it ready, then merge"},
                           {"cmd", "vorn-wiki pr ready a/b"}}));
        EXPECT_EQ(&h, &hints.back());
      }
    }
    EXPECT_EQ(found, c.draft_hint) << c.reply.dump();
  }
}

TEST_F(Pr, PendingRoutesAnswerUnavailable) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    Reply reply;
    int status;
  };
  std::vector<Case> cases = {
      {{"ready", "12"}, "POST", "/api/prs/12/ready", Reply::json(404, Json::object()), 0},
      {{"ready", "12"}, "POST", "/api/prs/12/ready", Reply::empty(404), 0},
      {{"diff", "12"}, "GET", "/api/prs/12/diff", Reply::json(405, {{"code", "METHOD"}}), 0},
      {{"review", "12", "--approve"}, "POST", "/api/prs/12/review", Reply::text(404, "<html>"), 0},
      {{"revert", "12"}, "POST", "/api/prs/12/revert", Reply::json(404, {{"code", "NOT_FOUND"}}), 1},
      {{"reopen", "12"}, "POST", "/api/prs/12/reopen", Reply::json(409, Json::object()), 1},
      // The live routes have no such answer.
      {{"close", "12"}, "POST", "/api/prs/12/close", Reply::json(405, Json::object()), 1},
      {{"view", "12"}, "GET", "/api/prs/12", Reply::json(404, Json::object()), 1},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on(c.method, c.target, c.reply);
    auto res = run(r, c.args);
    ASSERT_EQ(res.status, c.status) << c.target << " " << c.reply.status << "\n" << res.err;
    if (c.status == 1) {
      EXPECT_EQ(res.err_json()["data"]["http_status"], c.reply.status);
      continue;
    }
    EXPECT_EQ(res.err, "");
    std::string label = "pr " + c.args[0];
    EXPECT_EQ(
        res.out_json(),
        Json({{"status", "unavailable"},
              {"data", {{"verb", label}, {"endpoint", c.target}}},
              {"hints",
               {{{"level", "warn"},
                 {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                 {"message", "`" + label + "` (" + c.method + " " + c.target + ") is not live on this registry yet"},
                 {"action", "create/list/view/comment/merge/close are live; the review lifecycle is tracked in "
                            "the server backlog"}}}}}));
  }
  // Human mode: the data on stdout, the hint's line on stderr, still exit 0.
  FakeRegistry human;
  human.on("POST", "/api/prs/12/ready", Reply::json(405, Json::object()));
  sb.registry(human.url());
  auto plain = sb.run({"pr", "ready", "12"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Json::parse(plain.out), Json({{"verb", "pr ready"}, {"endpoint", "/api/prs/12/ready"}}));
  EXPECT_NE(plain.err.find("ENDPOINT_NOT_YET_AVAILABLE"), std::string::npos) << plain.err;

  // Neither review flag: refused before anything is sent.
  FakeRegistry none;
  auto res = run(none, {"review", "12", "-b", "looks good"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["error"], "specify --approve or --request-changes");
  EXPECT_TRUE(none.requests().empty());
}

TEST_F(Pr, RejectedCommandLinesExitTwoAndSendNothing) {
  std::vector<Args> cases = {
      {"create", "team/site", "--title", "T"},
      {"create", "team/site", "--files", "a.md"},
      {"create", "--files", "a.md", "team/site", "--title", "T"},
      {"create", "team/site", "--title", "T", "--files"},
      {"create", "team/site", "--title", "T", "--title", "U", "--files", "a.md"},
      {"list", "team/site", "--status", "Merged"},
      {"list", "team/site", "--status", "draft"},
      {"comment", "12"},
      {"comment", "12", "-b", "x", "-b", "y"},
      {"merge"},
      {"view", "12", "13"},
      {"review", "12", "--approve", "--approve"},
      {"ready", "-5"},
      {"nope", "12"},
  };
  for (auto& args : cases) {
    Args words{"pr"};
    words.insert(words.end(), args.begin(), args.end());
    auto r = sb.run(words);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.back() << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  auto r = sb.run({"pr", "list", "team/site", "--status", "draft"});
  EXPECT_NE(r.err.find("open, merged, closed"), std::string::npos) << r.err;
  r = sb.run({"pr", "merge"});
  EXPECT_NE(r.err.find("id"), std::string::npos) << r.err;
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
