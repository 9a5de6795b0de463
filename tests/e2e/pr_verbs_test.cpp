// `pr` verbs: routes, proposed files, the merge failure rule, routes a
// registry may not have deployed, and the command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"
#include "verb_table.hpp"

using testsupport::Reply;
using testsupport::run_cases;
using testsupport::VerbCase;

namespace {

using Args = std::vector<std::string>;

// Puts "pr" in front and "--json" at the end. The optional cwd is passed on to sb.run_here, which
// the create tests use so that relative --files paths resolve inside their temp folder.
struct Pr : testsupport::RegistryTest {
  testsupport::RunResult run(Args words, std::optional<std::filesystem::path> cwd = std::nullopt) {
    words.insert(words.begin(), "pr");
    words.push_back("--json");
    return sb.run_here(words, "", cwd);
  }
};

// Every row shares "pr" in front and a 200 {"id":12} reply, and must print an ok envelope with
// that as data. A PR id is escaped as a single segment: a/b gives a%2Fb, a space gives %20, and
// even ".." becomes %2E%2E. The --page flag of comment shows in neither the target nor the body.
// Bodiless POSTs send "{}". When review gets both --approve and --request-changes, it sends
// request-changes.
TEST_F(Pr, RoutesMethodsAndBodies) {
  run_cases(reg, sb,
            {.before = {"pr"},
             .reply = Reply::json(200, {{"id", 12}}),
             .out = Json({{"status", "ok"}, {"data", {{"id", 12}}}})},
            {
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
            });
}

TEST_F(Pr, CreateSendsCheckedFileContentsBeforeAnyRequest) {
  testsupport::TempDir dir;
  dir.write("docs/a.md", "# A\n");
  dir.write("b.md", "b\n");
  dir.write("empty.md", "");
  // Nine bytes that are not valid UTF-8, used for the refusal below.
  dir.write("bad.bin", std::string("\x89PNG\r\n\x1a\n\xff", 9));
  // The path sent is the link's own name (link.md), while its content is the content of b.md.
  std::filesystem::create_symlink("b.md", dir.path() / "link.md");
  const auto& cwd = dir.path();
  // An absolute path is sent as given, not made relative to cwd.
  auto abs = (cwd / "b.md").string();

  // Leading "./" pieces are stripped ("././b.md" gives b.md). Repeated --files flags add up and
  // keep duplicates. `-b ""` still sends "body":"", while leaving out -b leaves the key out.
  // --draft adds "draft":true. An empty file is sent with "" as its content.
  run_cases(
      reg, sb, {.before = {"pr"}, .reply = Reply::json(201, {{"id", 7}}), .cwd = cwd},
      {
          {{"create", "team/site", "--title", "T", "--files", "./docs/a.md", "././b.md"},
           "POST",
           "/api/pages/team/site/prs",
           Json({{"title", "T"},
                 {"files", {{{"path", "docs/a.md"}, {"content", "# A\n"}}, {{"path", "b.md"}, {"content", "b\n"}}}}})
               .dump()},
          {{"create", "team/site", "--files", "b.md", "--title", "T", "--files", "b.md", "-b", "", "--draft"},
           "POST",
           "/api/pages/team/site/prs",
           Json({{"title", "T"},
                 {"files", {{{"path", "b.md"}, {"content", "b\n"}}, {{"path", "b.md"}, {"content", "b\n"}}}},
                 {"body", ""},
                 {"draft", true}})
               .dump()},
          {{"create", "team/site", "--draft", "--title", "T", "--files", "empty.md", "link.md", abs},
           "POST",
           "/api/pages/team/site/prs",
           Json({{"title", "T"},
                 {"files",
                  {{{"path", "empty.md"}, {"content", ""}},
                   {{"path", "link.md"}, {"content", "b\n"}},
                   {{"path", abs}, {"content", "b\n"}}}},
                 {"draft", true}})
               .dump()},
      });

  // A backslash becomes '/' after the leading "./" pieces are removed.
  dir.write(".\\docs\\w.md", "w");
  reg.reset();
  reg.on("POST", "/api/pages/team/site/prs", Reply::json(201, {{"id", 7}}));
  auto res = run({"create", "team/site", "--title", "T", "--files", ".\\docs\\w.md"}, cwd);
  ASSERT_EQ(res.status, 0) << res.err;
  // Tracing ".\docs\w.md": the "./" strip sees ".\" and removes nothing, then the backslashes turn
  // into slashes, so the sent path keeps a leading "./".
  EXPECT_EQ(reg.requests()[0].json()["files"][0]["path"], "./docs/w.md");

  struct Bad {
    Args files;
    std::string message;
  };
  // A missing file, a directory (reported as not found) and a non-UTF-8 file each refuse the whole
  // create, even after a good file.
  std::vector<Bad> bad = {
      {{"b.md", "nope.md"}, "file not found: nope.md"},
      {{"docs"}, "file not found: docs"},
      {{"b.md", "bad.bin"}, "bad.bin is not UTF-8 text; PRs carry text file contents"},
  };
  std::vector<VerbCase> refusals;
  for (auto& b : bad) {
    Args args{"create", "team/site", "--title", "T", "--files"};
    args.insert(args.end(), b.files.begin(), b.files.end());
    refusals.push_back(VerbCase{args}.refuses(b.message));
  }
  run_cases(reg, sb, {.before = {"pr"}, .cwd = cwd}, refusals);
}

// In the cases below, the hint appears only on a 400 whose error is a string mentioning draft in
// any letter case and which has no code key. Even "code": null rules it out, as do a 409, an
// object error and an unrelated message.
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
    reg.reset();
    reg.on("POST", "/api/prs/a%2Fb/merge", Reply::json(c.status, c.reply));
    auto res = run({"merge", "a/b"});
    EXPECT_EQ(res.status, 1) << c.reply.dump();
    EXPECT_EQ(res.out, "");
    Json env = res.err_json();
    EXPECT_EQ(env["status"], "error");
    // The error data is just the HTTP status plus the raw response as received, hints included.
    EXPECT_EQ(env["data"], Json({{"http_status", c.status}, {"response", c.reply}}));
    // A missing hints key counts as an empty list, so a case expecting no draft hint can still
    // pass.
    Json hints = env.value("hints", Json::array());
    bool found = false;
    for (const auto& h : hints) {
      // Hints the server sends, such as SERVER_OWN, must not pass through into the envelope.
      EXPECT_NE(h["code"], "SERVER_OWN");
      if (h["code"] == "DRAFT_BLOCKS_MERGE") {
        found = true;
        EXPECT_EQ(h, Json({{"level", "warn"},
                           {"code", "DRAFT_BLOCKS_MERGE"},
                           {"message", "this PR is a draft; drafts cannot be merged"},
                           {"action", "mark it ready, then merge"},
                           {"cmd", "vorn-wiki pr ready a/b"}}));
        // The draft hint has to come last among the hints.
        EXPECT_EQ(&h, &hints.back());
      }
    }
    EXPECT_EQ(found, c.draft_hint) << c.reply.dump();
  }
}

TEST_F(Pr, PendingRoutesAnswerUnavailable) {
  // Builds the expected "unavailable" result: exit 0, the verb label and endpoint as data, and one
  // warning that names the verb, method and target.
  auto pending = [](Args args, std::string method, std::string target, Reply reply) {
    std::string label = "pr " + args[0];
    return VerbCase{args, method, target}.answers(reply).prints(
        {{"status", "unavailable"},
         {"data", {{"verb", label}, {"endpoint", target}}},
         {"hints",
          {{{"level", "warn"},
            {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
            {"message", "`" + label + "` (" + method + " " + target + ") is not live on this registry yet"},
            {"action", "create/list/view/comment/merge/close are live; the review lifecycle is tracked in "
                       "the server backlog"}}}}});
  };
  // ready, diff and review count as not yet live on a 404 (with a JSON, empty or HTML body) or on
  // a 405, even one carrying a code. revert on a coded 404 and reopen on a 409 stay errors with
  // exit 1. close and view never turn an error into "unavailable".
  run_cases(
      reg, sb, {.before = {"pr"}, .quiet = true},
      {
          pending({"ready", "12"}, "POST", "/api/prs/12/ready", Reply::json(404, Json::object())),
          pending({"ready", "12"}, "POST", "/api/prs/12/ready", Reply::empty(404)),
          pending({"diff", "12"}, "GET", "/api/prs/12/diff", Reply::json(405, {{"code", "METHOD"}})),
          pending({"review", "12", "--approve"}, "POST", "/api/prs/12/review", Reply::text(404, "<html>")),
          VerbCase{{"revert", "12"}, "POST", "/api/prs/12/revert"}
              .answers(Reply::json(404, {{"code", "NOT_FOUND"}}))
              .exits(1),
          VerbCase{{"reopen", "12"}, "POST", "/api/prs/12/reopen"}.answers(Reply::json(409, Json::object())).exits(1),
          // The live routes have no such answer.
          VerbCase{{"close", "12"}, "POST", "/api/prs/12/close"}.answers(Reply::json(405, Json::object())).exits(1),
          VerbCase{{"view", "12"}, "GET", "/api/prs/12"}.answers(Reply::json(404, Json::object())).exits(1),
      });
  // Human mode: the data on stdout, the hint's line on stderr, still exit 0.
  reg.reset();
  reg.on("POST", "/api/prs/12/ready", Reply::json(405, Json::object()));
  // In human mode the unavailable result still exits 0: stdout holds only the data object, and the
  // hint code goes to stderr.
  auto plain = sb.run_here({"pr", "ready", "12"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Json::parse(plain.out), Json({{"verb", "pr ready"}, {"endpoint", "/api/prs/12/ready"}}));
  EXPECT_NE(plain.err.find("ENDPOINT_NOT_YET_AVAILABLE"), std::string::npos) << plain.err;

  // Neither review flag: refused before anything is sent.
  reg.reset();
  // Neither review flag is given, so this is exit 1 with an error envelope rather than the usage
  // exit 2, and no request is sent.
  auto res = run({"review", "12", "-b", "looks good"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["error"], "specify --approve or --request-changes");
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(Pr, RejectedCommandLinesExitTwoAndSendNothing) {
  // The usage errors are: a missing --title or --files, the reference after --files, --files with
  // no values, a repeated --title, a --status that is not exactly open, merged or closed, comment
  // without -b, a repeated -b, a missing id, an extra positional, a repeated --approve, an id of
  // -5, and an unknown verb. A repeated --files and the pair --approve/--request-changes are
  // accepted elsewhere.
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
    auto r = sb.run_here(words);
    // Each one must exit 2 with nothing on stdout; the message shows the verb and last word when
    // it fails.
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.back() << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The usage message for a bad --status lists the three allowed values.
  auto r = sb.run_here({"pr", "list", "team/site", "--status", "draft"});
  EXPECT_NE(r.err.find("open, merged, closed"), std::string::npos) << r.err;
  r = sb.run_here({"pr", "merge"});
  EXPECT_NE(r.err.find("id"), std::string::npos) << r.err;
  // The registry log stays empty across every rejected line.
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
