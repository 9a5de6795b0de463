// `issue` verbs: routes, per-page references, body sources, refusals,
// triage, closing and subscription.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct Issue : testsupport::RegistryTest {
  // Runs `words` (verb word included) with --json against `r`.
  testsupport::RunResult run(FakeRegistry& r, Args words) {
    sb.registry(r.url());
    words.push_back("--json");
    return sb.run(words);
  }
};

TEST_F(Issue, RoutesMethodsAndBodies) {
  struct Case {
    Args args;
    const char* method;
    const char* target;
    const char* body;
  };
  std::vector<Case> cases = {
      {{"issue", "create", "a/b", "--title", "Crash"}, "POST", "/api/pages/a/b/discussions", R"({"title":"Crash"})"},
      {{"issue", "create", "my org/b", "--category", "q-and-a", "-b", "", "--title", "T"},
       "POST",
       "/api/pages/my%20org/b/discussions",
       R"({"title":"T","body":"","category":"q-and-a"})"},
      {{"issue", "list", "a/b"}, "GET", "/api/pages/a/b/discussions", ""},
      {{"issue", "list", "a/b", "--category", "bug-report", "--status", "closed"},
       "GET",
       "/api/pages/a/b/discussions?status=closed&category=bug-report",
       ""},
      {{"issue", "view", "9f3c"}, "GET", "/api/discussions/9f3c", ""},
      {{"issue", "view", "a/b c"}, "GET", "/api/discussions/a%2Fb%20c", ""},
      {{"issue", "view", "#12"}, "GET", "/api/discussions/%2312", ""},
      {{"issue", "view", "o/s#12a"}, "GET", "/api/discussions/o%2Fs%2312a", ""},
      {{"issue", "view", "o/s#1 2"}, "GET", "/api/discussions/o%2Fs%231%202", ""},
      {{"issue", "view", "o/s#\xD9\xA3"}, "GET", "/api/discussions/o%2Fs%23%D9%A3", ""},
      {{"issue", "view", ".."}, "GET", "/api/discussions/%2E%2E", ""},
      {{"issue", "comment", "42", "-b", "thanks", "--parent", "7"},
       "POST",
       "/api/discussions/42/replies",
       R"({"body":"thanks","parent_reply_id":"7"})"},
      {{"issue", "comment", "42", "--body=-x", "--page", "a/b"},
       "POST",
       "/api/discussions/42/replies",
       R"({"body":"-x"})"},
      {{"issue", "answer", "42", "r/5"}, "PUT", "/api/discussions/42/replies/r%2F5/answer", "{}"},
      {{"issue", "react", "42"}, "POST", "/api/reactions", R"({"target_type":"discussion","target_id":"42"})"},
      {{"issue", "react", "42", "--remove", "--note", "hi"},
       "DELETE",
       "/api/reactions",
       R"({"target_type":"discussion","target_id":"42","note":"hi"})"},
      {{"issue", "edit", "42", "-b", "new"}, "PATCH", "/api/discussions/42", R"({"body":"new"})"},
      {{"issue", "edit-comment", "42", "r1", "-b", "x"}, "PATCH", "/api/discussions/42/replies/r1", R"({"body":"x"})"},
      {{"issue", "delete-comment", "42", "r1"}, "DELETE", "/api/discussions/42/replies/r1", ""},
      {{"issue", "delete", "42", "--confirm"}, "DELETE", "/api/discussions/42", ""},
      {{"issue", "triage", "42", "--unlock", "--pin", "--status", "closed"},
       "PUT",
       "/api/discussions/42/triage",
       R"({"status":"closed","is_pinned":true,"is_locked":false})"},
      {{"issue", "triage", "42", "--label", "a", "--label", "b,c", "--label", "a"},
       "PUT",
       "/api/discussions/42/triage",
       R"({"labels":["a","b,c","a"]})"},
      {{"issue", "triage", "42", "--pin", "--unpin", "--lock", "--unlock"},
       "PUT",
       "/api/discussions/42/triage",
       R"({"is_pinned":true,"is_locked":true})"},
      {{"issue", "triage", "42", "--unpin"}, "PUT", "/api/discussions/42/triage", R"({"is_pinned":false})"},
      {{"issue", "triage", "42", "--status", "open"}, "PUT", "/api/discussions/42/triage", R"({"status":"open"})"},
      {{"issue", "reopen", "42"}, "PUT", "/api/discussions/42/triage", R"({"status":"open"})"},
      {{"issue", "close", "42"}, "PUT", "/api/discussions/42/triage", R"({"status":"closed"})"},
      {{"issue", "subscribe", "42"}, "PUT", "/api/discussions/42/subscription", R"({"state":"subscribed"})"},
      {{"issue", "subscribe", "42", "--default"}, "PUT", "/api/discussions/42/subscription", R"({"state":"default"})"},
      {{"issue", "mute", "o/s#3"}, "PUT", "/api/discussions/o%2Fs%233/subscription", R"({"state":"muted"})"},
      {{"discussion", "list", "a/b"}, "GET", "/api/pages/a/b/discussions", ""},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    Json answer = {{"id", "d1"}, {"number", 5}};
    r.on(c.method, c.target, Reply::json(200, answer));
    auto res = run(r, c.args);
    ASSERT_EQ(res.status, 0) << c.target << "\n" << res.err;
    ASSERT_EQ(r.requests().size(), 1u) << c.target;
    EXPECT_EQ(r.requests()[0].body, c.body) << c.target;
    EXPECT_EQ(res.out_json()["status"], "ok");
    EXPECT_EQ(res.out_json()["data"], answer);
  }
}

TEST_F(Issue, PerPageReferenceIsLookedUpBeforeTheVerb) {
  struct Case {
    Args args;
    const char* lookup;
    Json lookup_reply;
    const char* method;
    const char* target;
  };
  std::vector<Case> cases = {
      {{"view", "o/s#12"},
       "/api/pages/o/s/issues/12",
       {{"discussion", {{"id", "d9"}}}, {"id", "top"}},
       "GET",
       "/api/discussions/d9"},
      {{"view", "o/s", "3"}, "/api/pages/o/s/issues/3", {{"id", 17}}, "GET", "/api/discussions/17"},
      {{"view", "o/s#2", "3"}, "/api/pages/o/s%232/issues/3", {{"id", "x y"}}, "GET", "/api/discussions/x%20y"},
      {{"view", "o/s", "a b"}, "/api/pages/o/s/issues/a%20b", {{"id", "d"}}, "GET", "/api/discussions/d"},
      {{"comment", "a#b#7", "-b", "x"},
       "/api/pages/a%23b/issues/7",
       {{"id", 17}},
       "POST",
       "/api/discussions/17/replies"},
      {{"answer", "o/s#007", "r"},
       "/api/pages/o/s/issues/007",
       {{"id", "d"}},
       "PUT",
       "/api/discussions/d/replies/r/answer"},
      {{"subscribe", "o/s#3"}, "/api/pages/o/s/issues/3", {{"id", "d"}}, "PUT", "/api/discussions/d/subscription"},
      {{"triage", "o/s#", "--lock"}, "/api/pages/o/s/issues/", {{"id", "d"}}, "PUT", "/api/discussions/d/triage"},
      {{"delete", "o/s#4", "--confirm"}, "/api/pages/o/s/issues/4", {{"id", "d"}}, "DELETE", "/api/discussions/d"},
      {{"react", "o/s#4"}, "/api/pages/o/s/issues/4", {{"id", "d/1"}}, "POST", "/api/reactions"},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on("GET", c.lookup, Reply::json(200, c.lookup_reply));
    r.on(c.method, c.target, Reply::json(200, {{"ok", true}}));
    Args args{"issue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(r, args);
    ASSERT_EQ(res.status, 0) << c.lookup << "\n" << res.err;
    auto reqs = r.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.lookup;
    EXPECT_EQ(reqs[0].target, c.lookup);
    EXPECT_EQ(reqs[1].target, c.target);
    if (c.args[0] == "react") {
      EXPECT_EQ(reqs[1].json()["target_id"], "d/1");
    }
  }
}

TEST_F(Issue, FailedLookupsNeverSendTheVerb) {
  // 2xx without a usable id: an error value naming the reference as typed.
  std::vector<Json> no_id = {
      {{"discussion", {{"number", 4}}}, {"id", "top-level is ignored"}},
      {{"discussion", "d4"}},
      {{"id", nullptr}},
      {{"id", ""}},
      {{"id", {{"nested", 1}}}},
      Json::array({{{"id", "d4"}}}),
  };
  for (const auto& reply : no_id) {
    FakeRegistry r;
    r.on("GET", "/api/pages/o/s%20t/issues/4", Reply::json(200, reply));
    auto res = run(r, {"issue", "edit", "o/s t#4", "-b", "x"});
    EXPECT_EQ(res.status, 1) << reply.dump();
    EXPECT_EQ(res.err_json()["data"]["error"], "could not resolve o/s t#4: the page issue lookup returned no id");
    EXPECT_EQ(r.requests().size(), 1u);
  }
  // A refused lookup ends with its own status and reply.
  FakeRegistry r;
  r.on("GET", "/api/pages/o/s/issues/4", Reply::json(404, {{"code", "NOT_FOUND"}, {"error", "no such issue"}}));
  auto res = run(r, {"issue", "close", "o/s#4", "-c", "bye"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err_json()["data"]["http_status"], 404);
  EXPECT_EQ(res.err_json()["data"]["response"]["error"], "no such issue");
  EXPECT_EQ(r.requests().size(), 1u);
}

TEST_F(Issue, BodyFilesAreReadAsStrictUtf8BeforeTheirRequest) {
  testsupport::TempDir dir;
  auto good = dir.write("notes.md", "line one\n\n  indented\n");
  auto bad = dir.write("bad.md", "caf\xE9\n");
  auto missing = (dir.path() / "missing.md").string();

  FakeRegistry ok;
  ok.on("POST", "/api/pages/a/b/discussions", Reply::json(201, {{"id", "d1"}, {"number", 3}}));
  ok.on("PATCH", "/api/discussions/d1/replies/r1", Reply::json(200, {{"id", "r1"}}));
  auto res = run(ok, {"issue", "create", "a/b", "--title", "T", "--body-file", good.string()});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(ok.requests()[0].body, Json({{"title", "T"}, {"body", "line one\n\n  indented\n"}}).dump());
  res = run(ok, {"issue", "edit-comment", "d1", "r1", "--body-file", good.string()});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(ok.requests()[1].json()["body"], "line one\n\n  indented\n");

  struct Case {
    Args args;
    std::string message;
    std::size_t requests;  // the lookup of a per-page reference, for comment only
  };
  std::vector<Case> cases = {
      {{"create", "a/b", "--title", "T", "--body-file", missing},
       "cannot read --body-file " + missing + ": No such file or directory (os error 2)",
       0},
      {{"create", "a/b", "--title", "T", "--body-file", bad.string(), "--image", missing},
       "cannot read --body-file " + bad.string() + ": stream did not contain valid UTF-8",
       0},
      {{"edit", "o/s#4", "--body-file", dir.path().string()},
       "cannot read --body-file " + dir.path().string() + ": Is a directory (os error 21)",
       0},
      {{"edit-comment", "o/s#4", "r", "--body-file", bad.string()},
       "cannot read --body-file " + bad.string() + ": stream did not contain valid UTF-8",
       0},
      {{"comment", "o/s#4", "--body-file", missing, "--image", missing},
       "cannot read --body-file " + missing + ": No such file or directory (os error 2)",
       1},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on("GET", "/api/pages/o/s/issues/4", Reply::json(200, {{"id", "d4"}}));
    Args args{"issue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    res = run(r, args);
    EXPECT_EQ(res.status, 1) << c.message;
    EXPECT_EQ(res.err_json()["data"]["error"], c.message);
    EXPECT_EQ(r.requests().size(), c.requests) << c.message;
  }
}

TEST_F(Issue, LocalRefusalsComeAfterTheLookupAndSendNothingElse) {
  struct Case {
    Args args;
    std::string message;
    std::size_t requests;
  };
  std::vector<Case> cases = {
      {{"delete", "o/s#4"},
       "refusing to delete issue d4: this removes the issue and all of its replies for everyone. Re-run with "
       "--confirm.",
       1},
      {{"delete", "raw id"},
       "refusing to delete issue raw id: this removes the issue and all of its replies for everyone. Re-run with "
       "--confirm.",
       0},
      {{"triage", "42"}, "nothing to triage: pass --status, --pin/--unpin, --lock/--unlock, or --label", 0},
      {{"triage", "o/s#4"}, "nothing to triage: pass --status, --pin/--unpin, --lock/--unlock, or --label", 1},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on("GET", "/api/pages/o/s/issues/4", Reply::json(200, {{"discussion", {{"id", "d4"}}}}));
    Args args{"issue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(r, args);
    EXPECT_EQ(res.status, 1) << c.message;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err_json()["data"]["error"], c.message);
    EXPECT_EQ(r.requests().size(), c.requests) << c.message;
  }
}

TEST_F(Issue, ClosingReplyThenTriage) {
  reg.on("POST", "/api/discussions/42/replies", Reply::json(201, {{"id", "r9"}, {"body", "done"}}));
  reg.on("PUT", "/api/discussions/42/triage", Reply::json(200, {{"id", "42"}, {"status", "closed"}}));
  auto res = run(reg, {"discussion", "close", "42", "-c", "done"});
  ASSERT_EQ(res.status, 0) << res.err;
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"body":"done"})");
  EXPECT_EQ(reqs[1].body, R"({"status":"closed"})");
  EXPECT_EQ(res.out_json()["data"], Json({{"id", "42"}, {"status", "closed"}}));

  // A refused closing reply leaves the issue open.
  FakeRegistry r;
  r.on("POST", "/api/discussions/42/replies", Reply::json(423, {{"error", "locked"}}));
  res = run(r, {"issue", "close", "42", "--comment", "done"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["http_status"], 423);
  EXPECT_EQ(r.requests().size(), 1u);
}

TEST_F(Issue, SubscriptionRouteMayBeUndeployed) {
  struct Case {
    Args args;
    Reply reply;
    int status;
    const char* envelope;
  };
  std::vector<Case> cases = {
      {{"subscribe", "42"}, Reply::json(404, {{"error", "not found"}}), 0, "unavailable"},
      {{"mute", "o/s#3"}, Reply::text(404, "Not Found"), 0, "unavailable"},
      {{"mute", "42"}, Reply::empty(404), 0, "unavailable"},
      {{"subscribe", "42"}, Reply::json(404, {{"code", nullptr}}), 1, "error"},
      {{"subscribe", "42"}, Reply::json(405, {{"error", "method"}}), 1, "error"},
      {{"subscribe", "42", "--default"}, Reply::json(202, {{"state", "default"}}), 0, "ok"},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    std::string id = c.args[1];
    std::string target = id == "42" ? "/api/discussions/42/subscription" : "/api/discussions/o%2Fs%233/subscription";
    r.on("PUT", target, c.reply);
    Args args{"issue"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(r, args);
    EXPECT_EQ(res.status, c.status) << c.reply.body;
    Json env = c.status == 0 ? res.out_json() : res.err_json();
    EXPECT_EQ(env["status"], c.envelope);
    if (std::string(c.envelope) == "unavailable") {
      EXPECT_EQ(res.err, "");
      EXPECT_EQ(env["data"], Json({{"id", id}}));
      EXPECT_EQ(env["hints"], Json::array({{{"level", "warn"},
                                            {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                                            {"message", "issue subscribe/mute (PUT /api/discussions/:id/subscription) "
                                                        "is not live on this registry yet"},
                                            {"action", "the verb is wired; retry once the server deploys the "
                                                       "subscription endpoint"}}}));
    }
  }
}

TEST_F(Issue, CreateNudgesTowardScreenshotsOnAPagesFirstIssue) {
  struct Case {
    Json reply;
    bool nudged;
  };
  std::vector<Case> cases = {
      {{{"discussion", {{"number", 1}}}}, true},
      {{{"id", "d"}}, true},
      {{{"discussion", {{"number", 2}}}}, false},
      {{{"id", "d"}, {"page_discussion_count", 7}}, false},
  };
  for (auto& c : cases) {
    FakeRegistry r;
    r.on("POST", "/api/pages/a/b/discussions", Reply::json(201, c.reply));
    auto res = run(r, {"issue", "create", "a/b", "--title", "T"});
    ASSERT_EQ(res.status, 0) << res.err;
    Json env = res.out_json();
    EXPECT_EQ(env["data"], c.reply);
    bool nudged = env.contains("hints") && env["hints"].back()["code"] == "AFFORDANCE_REVEAL";
    EXPECT_EQ(nudged, c.nudged) << c.reply.dump();
    if (nudged) {
      EXPECT_EQ(env["hints"].back()["cmd"], "vorn-wiki issue comment <id> -b \"...\" --image <path>");
    }
  }
  // Refused: the error envelope, no nudge.
  FakeRegistry r;
  r.on("POST", "/api/pages/a/b/discussions", Reply::json(403, {{"error", "nope"}}));
  auto res = run(r, {"issue", "create", "a/b", "--title", "T"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["http_status"], 403);
}

}  // namespace
