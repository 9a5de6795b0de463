// `issue` verbs: routes, per-page references, body sources, refusals,
// triage, closing and subscription.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"
#include "verb_table.hpp"

using testsupport::Reply;
using testsupport::run_cases;
using testsupport::VerbCase;

namespace {

using Args = std::vector<std::string>;

// run() adds --json, so results can be read with out_json() and err_json() rather than by matching
// text.
struct Issue : testsupport::RegistryTest {
  // Runs `words` (verb word included) with --json.
  testsupport::RunResult run(Args words) {
    // The flag is appended last, after any flag values, and words is taken by value, so the
    // caller's vector is untouched.
    words.push_back("--json");
    return sb.run_here(words);
  }
};

// Each case has its args, method, path and exact body, all answered by the shared 200 reply and
// expected to print {"status":"ok","data":answer}. References are percent-encoded as one path
// segment: "a/b c" becomes a%2Fb%20c and ".." becomes %2E%2E. Forms like "#12", "o/s#12a", "o/s#1
// 2" and non-ASCII digits go straight to /api/discussions without a lookup. -b "" still sends
// "body":"". For --pin --unpin and --lock --unlock the true value wins. Labels keep duplicates and
// commas. Close and reopen become triage status writes.
TEST_F(Issue, RoutesMethodsAndBodies) {
  Json answer = {{"id", "d1"}, {"number", 5}};
  run_cases(
      reg, sb, {.reply = Reply::json(200, answer), .out = Json({{"status", "ok"}, {"data", answer}})},
      {
          {{"issue", "create", "a/b", "--title", "Crash"},
           "POST",
           "/api/pages/a/b/discussions",
           R"({"title":"Crash"})"},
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
          {{"issue", "edit-comment", "42", "r1", "-b", "x"},
           "PATCH",
           "/api/discussions/42/replies/r1",
           R"({"body":"x"})"},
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
          {{"issue", "subscribe", "42", "--default"},
           "PUT",
           "/api/discussions/42/subscription",
           R"({"state":"default"})"},
          {{"issue", "mute", "o/s#3"}, "PUT", "/api/discussions/o%2Fs%233/subscription", R"({"state":"muted"})"},
          {{"discussion", "list", "a/b"}, "GET", "/api/pages/a/b/discussions", ""},
      });
}

TEST_F(Issue, PerPageReferenceIsLookedUpBeforeTheVerb) {
  // The reaction body carries the looked-up id as plain JSON ("d/1"), not percent-encoded.
  // requests[1] is the verb, sent after lookup requests[0].
  auto react_target = [](const VerbCase& c, const testsupport::Exchange& x) {
    // Args here omit the leading issue word, which .before supplies for every case.
    if (c.args[0] == "react") {
      EXPECT_EQ(x.requests[1].json()["target_id"], "d/1");
    }
  };
  // A per-page reference "page#number", or page and number as two positionals, is resolved through
  // GET /api/pages/<page>/issues/<number> first. discussion.id wins over a top-level id ("d9", not
  // "top"). A numeric id 17 becomes "17" in the path. The split is at the last '#' ("a#b#7" gives
  // page a%23b, number 7). The number may be empty or keep zeros ("007").
  run_cases(
      reg, sb, {.before = {"issue"}, .check = react_target},
      {
          VerbCase{{"view", "o/s#12"}, "GET", "/api/discussions/d9"}.looks_up(
              {"GET", "/api/pages/o/s/issues/12", Reply::json(200, {{"discussion", {{"id", "d9"}}}, {"id", "top"}})}),
          VerbCase{{"view", "o/s", "3"}, "GET", "/api/discussions/17"}.looks_up(
              {"GET", "/api/pages/o/s/issues/3", Reply::json(200, {{"id", 17}})}),
          VerbCase{{"view", "o/s#2", "3"}, "GET", "/api/discussions/x%20y"}.looks_up(
              {"GET", "/api/pages/o/s%232/issues/3", Reply::json(200, {{"id", "x y"}})}),
          VerbCase{{"view", "o/s", "a b"}, "GET", "/api/discussions/d"}.looks_up(
              {"GET", "/api/pages/o/s/issues/a%20b", Reply::json(200, {{"id", "d"}})}),
          VerbCase{{"comment", "a#b#7", "-b", "x"}, "POST", "/api/discussions/17/replies"}.looks_up(
              {"GET", "/api/pages/a%23b/issues/7", Reply::json(200, {{"id", 17}})}),
          VerbCase{{"answer", "o/s#007", "r"}, "PUT", "/api/discussions/d/replies/r/answer"}.looks_up(
              {"GET", "/api/pages/o/s/issues/007", Reply::json(200, {{"id", "d"}})}),
          VerbCase{{"subscribe", "o/s#3"}, "PUT", "/api/discussions/d/subscription"}.looks_up(
              {"GET", "/api/pages/o/s/issues/3", Reply::json(200, {{"id", "d"}})}),
          VerbCase{{"triage", "o/s#", "--lock"}, "PUT", "/api/discussions/d/triage"}.looks_up(
              {"GET", "/api/pages/o/s/issues/", Reply::json(200, {{"id", "d"}})}),
          VerbCase{{"delete", "o/s#4", "--confirm"}, "DELETE", "/api/discussions/d"}.looks_up(
              {"GET", "/api/pages/o/s/issues/4", Reply::json(200, {{"id", "d"}})}),
          VerbCase{{"react", "o/s#4"}, "POST", "/api/reactions"}.looks_up(
              {"GET", "/api/pages/o/s/issues/4", Reply::json(200, {{"id", "d/1"}})}),
      });
}

// Each reply below lacks a usable id. A discussion object without id is refused even when a
// top-level id exists. A string discussion, a null, empty or object id, and a top-level array are
// refused too. The refusal quotes the reference as typed, "o/s t#4", while the lookup path encodes
// the space.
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
  std::vector<VerbCase> cases;
  // The same edit command runs against every reply, so only the reply shape differs between cases.
  for (const auto& reply : no_id)
    cases.push_back(VerbCase{{"issue", "edit", "o/s t#4", "-b", "x"}, "GET", "/api/pages/o/s%20t/issues/4"}
                        .answers(Reply::json(200, reply))
                        .refuses("could not resolve o/s t#4: the page issue lookup returned no id"));
  // A refused lookup ends with its own status and reply.
  cases.push_back(VerbCase{{"issue", "close", "o/s#4", "-c", "bye"}, "GET", "/api/pages/o/s/issues/4"}.rejected(
      Reply::json(404, {{"code", "NOT_FOUND"}, {"error", "no such issue"}})));
  run_cases(reg, sb, {}, cases);
}

// Every read failure ends the run before a request is sent, except where a lookup comes first.
TEST_F(Issue, BodyFilesAreReadAsStrictUtf8BeforeTheirRequest) {
  testsupport::TempDir dir;
  // The file mixes a blank line, leading spaces and a trailing newline, all of which must reach
  // the body unchanged.
  auto good = dir.write("notes.md", "line one\n\n  indented\n");
  auto bad = dir.write("bad.md", "caf\xE9\n");
  auto missing = (dir.path() / "missing.md").string();

  reg.on("POST", "/api/pages/a/b/discussions", Reply::json(201, {{"id", "d1"}, {"number", 3}}));
  reg.on("PATCH", "/api/discussions/d1/replies/r1", Reply::json(200, {{"id", "r1"}}));
  auto res = run({"issue", "create", "a/b", "--title", "T", "--body-file", good.string()});
  ASSERT_EQ(res.status, 0) << res.err;
  // The comparison is against dump(), so the bytes and key order (title, then body) must match
  // exactly.
  EXPECT_EQ(reg.requests()[0].body, Json({{"title", "T"}, {"body", "line one\n\n  indented\n"}}).dump());
  res = run({"issue", "edit-comment", "d1", "r1", "--body-file", good.string()});
  ASSERT_EQ(res.status, 0) << res.err;
  // Index 1 because reg is not reset between the two runs.
  EXPECT_EQ(reg.requests()[1].json()["body"], "line one\n\n  indented\n");

  // Only comment looks its per-page reference up before reading the file.
  const Reply lookup = Reply::json(200, {{"id", "d4"}});
  // Cases with no method or path expect no request at all. Edit and edit-comment refuse over
  // "o/s#4" without looking it up. When --image also names a missing file, only the --body-file
  // error is reported.
  run_cases(
      reg, sb, {.before = {"issue"}},
      {
          VerbCase{{"create", "a/b", "--title", "T", "--body-file", missing}}.refuses(
              "cannot read --body-file " + missing + ": No such file or directory (os error 2)"),
          VerbCase{{"create", "a/b", "--title", "T", "--body-file", bad.string(), "--image", missing}}.refuses(
              "cannot read --body-file " + bad.string() + ": stream did not contain valid UTF-8"),
          VerbCase{{"edit", "o/s#4", "--body-file", dir.path().string()}}.refuses(
              "cannot read --body-file " + dir.path().string() + ": Is a directory (os error 21)"),
          VerbCase{{"edit-comment", "o/s#4", "r", "--body-file", bad.string()}}.refuses(
              "cannot read --body-file " + bad.string() + ": stream did not contain valid UTF-8"),
          VerbCase{{"comment", "o/s#4", "--body-file", missing, "--image", missing}, "GET", "/api/pages/o/s/issues/4"}
              .answers(lookup)
              .refuses("cannot read --body-file " + missing + ": No such file or directory (os error 2)"),
      });
}

// Delete and triage look up a per-page reference before refusing, so "o/s#4" sends only its GET. A
// raw reference sends nothing.
TEST_F(Issue, LocalRefusalsComeAfterTheLookupAndSendNothingElse) {
  // The id sits under discussion, so the delete refusal names the resolved "d4", while a raw id is
  // named as typed ("raw id").
  const Reply lookup = Reply::json(200, {{"discussion", {{"id", "d4"}}}});
  run_cases(
      reg, sb, {.before = {"issue"}},
      {
          VerbCase{{"delete", "o/s#4"}, "GET", "/api/pages/o/s/issues/4"}.answers(lookup).refuses(
              "refusing to delete issue d4: this removes the issue and all of its replies for everyone. Re-run with "
              "--confirm."),
          VerbCase{{"delete", "raw id"}}.refuses("refusing to delete issue raw id: this removes the issue and all of "
                                                 "its replies for everyone. Re-run with "
                                                 "--confirm."),
          VerbCase{{"triage", "42"}}.refuses(
              "nothing to triage: pass --status, --pin/--unpin, --lock/--unlock, or --label"),
          VerbCase{{"triage", "o/s#4"}, "GET", "/api/pages/o/s/issues/4"}.answers(lookup).refuses(
              "nothing to triage: pass --status, --pin/--unpin, --lock/--unlock, or --label"),
      });
}

// The closing reply is posted before the triage, and the printed data is the triage reply, not the
// reply.
TEST_F(Issue, ClosingReplyThenTriage) {
  reg.on("POST", "/api/discussions/42/replies", Reply::json(201, {{"id", "r9"}, {"body", "done"}}));
  reg.on("PUT", "/api/discussions/42/triage", Reply::json(200, {{"id", "42"}, {"status", "closed"}}));
  auto res = run({"discussion", "close", "42", "-c", "done"});
  ASSERT_EQ(res.status, 0) << res.err;
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"body":"done"})");
  EXPECT_EQ(reqs[1].body, R"({"status":"closed"})");
  EXPECT_EQ(res.out_json()["data"], Json({{"id", "42"}, {"status", "closed"}}));

  // A refused closing reply leaves the issue open.
  reg.reset();
  // A refused closing reply (423) exits 1 with http_status in the error envelope. One request
  // means the triage was never sent.
  reg.on("POST", "/api/discussions/42/replies", Reply::json(423, {{"error", "locked"}}));
  res = run({"issue", "close", "42", "--comment", "done"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["http_status"], 423);
  EXPECT_EQ(reg.requests().size(), 1u);
}

// A 404 carrying JSON without a "code" key, plain text or no body counts as an undeployed route.
// The verb then exits 0 with an "unavailable" envelope whose data.id echoes the reference as
// typed. A 404 whose JSON has "code", even null, and a 405 fall back to the default exit 1. A 202
// passes through as ok.
TEST_F(Issue, SubscriptionRouteMayBeUndeployed) {
  // The hint's message and action are fixed text, so only the id varies between cases.
  auto unavailable = [](const std::string& id) {
    return Json{{"status", "unavailable"},
                {"data", {{"id", id}}},
                {"hints", Json::array({{{"level", "warn"},
                                        {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
                                        {"message", "issue subscribe/mute (PUT /api/discussions/:id/subscription) "
                                                    "is not live on this registry yet"},
                                        {"action", "the verb is wired; retry once the server deploys the "
                                                   "subscription endpoint"}}})}};
  };
  const char* route = "/api/discussions/42/subscription";
  run_cases(reg, sb, {.before = {"issue"}, .exit = 1, .quiet = true},
            {
                VerbCase{{"subscribe", "42"}, "PUT", route}
                    .answers(Reply::json(404, {{"error", "not found"}}))
                    .exits(0)
                    .prints(unavailable("42")),
                VerbCase{{"mute", "o/s#3"}, "PUT", "/api/discussions/o%2Fs%233/subscription"}
                    .answers(Reply::text(404, "Not Found"))
                    .exits(0)
                    .prints(unavailable("o/s#3")),
                VerbCase{{"mute", "42"}, "PUT", route}.answers(Reply::empty(404)).exits(0).prints(unavailable("42")),
                VerbCase{{"subscribe", "42"}, "PUT", route}.answers(Reply::json(404, {{"code", nullptr}})),
                VerbCase{{"subscribe", "42"}, "PUT", route}.answers(Reply::json(405, {{"error", "method"}})),
                VerbCase{{"subscribe", "42", "--default"}, "PUT", route}
                    .answers(Reply::json(202, {{"state", "default"}}))
                    .exits(0)
                    .prints({{"status", "ok"}, {"data", {{"state", "default"}}}}),
            });
}

TEST_F(Issue, CreateNudgesTowardScreenshotsOnAPagesFirstIssue) {
  struct Case {
    Json reply;
    bool nudged;
  };
  // Nudged when discussion.number is 1, or when the reply has neither a number nor
  // page_discussion_count. Not nudged for number 2 or a count of 7. The reply is always printed
  // unchanged as data.
  std::vector<Case> cases = {
      {{{"discussion", {{"number", 1}}}}, true},
      {{{"id", "d"}}, true},
      {{{"discussion", {{"number", 2}}}}, false},
      {{{"id", "d"}, {"page_discussion_count", 7}}, false},
  };
  for (auto& c : cases) {
    reg.reset();
    reg.on("POST", "/api/pages/a/b/discussions", Reply::json(201, c.reply));
    auto res = run({"issue", "create", "a/b", "--title", "T"});
    ASSERT_EQ(res.status, 0) << res.err;
    Json env = res.out_json();
    EXPECT_EQ(env["data"], c.reply);
    // hints may be absent. The nudge must be the last hint, not just any of them.
    bool nudged = env.contains("hints") && env["hints"].back()["code"] == "AFFORDANCE_REVEAL";
    EXPECT_EQ(nudged, c.nudged) << c.reply.dump();
    if (nudged) {
      EXPECT_EQ(env["hints"].back()["cmd"], "vorn-wiki issue comment <id> -b \"...\" --image <path>");
    }
  }
  // Refused: the error envelope, no nudge.
  reg.reset();
  // A refused create prints only the error envelope, with exit 1 and the server's 403 as
  // http_status.
  reg.on("POST", "/api/pages/a/b/discussions", Reply::json(403, {{"error", "nope"}}));
  auto res = run({"issue", "create", "a/b", "--title", "T"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["http_status"], 403);
}

}  // namespace
