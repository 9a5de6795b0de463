// `shortcut`: claim, resolve, list and release through the registry.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"
#include "verb_table.hpp"

using testsupport::Reply;
using testsupport::run_cases;
using testsupport::VerbCase;
using testsupport::VerbTable;

namespace {

using Args = std::vector<std::string>;

// Adds nothing to testsupport::RegistryTest; the reg and sb members used below come from it.
struct Shortcut : testsupport::RegistryTest {};

// Each case gives the words after "shortcut", then the method, path and body that exactly one
// request must carry.
TEST_F(Shortcut, EachSubcommandSendsOneRequest) {
  // The shared reply and expected output apply to every case, so each case only has to state the
  // request it must produce.
  VerbTable table{.before = {"shortcut"},
                  .reply = Reply::json(200, {{"shortcut", "ad"}}),
                  .out = Json({{"status", "ok"}, {"data", {{"shortcut", "ad"}}}})};
  // --note may come before the positionals, an empty note is still sent as "note":"", and no note
  // means no "note" key; the name is percent-encoded in the path, so "a/b" becomes a%2Fb, ".."
  // becomes %2E%2E and a space becomes %20.
  run_cases(reg, sb, table,
            {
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
            });
}

// The registry's data comes back inside {"status":"ok","data":...}, printed with two-space
// indentation and a final newline.
TEST_F(Shortcut, RegistryAnswerIsPassedThrough) {
  reg.on("GET", "/api/shortcuts", Reply::json(200, Json::array()));
  auto r = sb.run_here({"shortcut", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"status\": \"ok\",\n  \"data\": []\n}\n");

  // A 204 with no body still yields data, {"status":204}, rather than null.
  reg.on("DELETE", "/api/shortcuts/ad", Reply::empty(204));
  r = sb.run_here({"shortcut", "release", "ad", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json({{"status", 204}}));
}

// The 404 from resolve is listed as a rejection alongside the 409 and 403 refusals.
TEST_F(Shortcut, RefusalsAndMissing404AreErrors) {
  run_cases(
      reg, sb, {.before = {"shortcut"}},
      {
          VerbCase{{"claim", "ad", "x/y"}, "POST", "/api/shortcuts"}.rejected(Reply::json(409, {{"error", "taken"}})),
          VerbCase{{"resolve", "nope"}, "GET", "/api/shortcuts/nope"}.rejected(
              Reply::json(404, {{"error", "no such shortcut"}})),
          VerbCase{{"release", "ad"}, "DELETE", "/api/shortcuts/ad"}.rejected(
              Reply::json(403, {{"error", "not yours"}})),
      });
}

// Missing positionals, an extra argument to list, and --note given twice must each exit with
// status 2 and print nothing.
TEST_F(Shortcut, UsageErrors) {
  for (Args args : {Args{"shortcut", "claim"}, Args{"shortcut", "claim", "ad"}, Args{"shortcut", "resolve"},
                    Args{"shortcut", "release"}, Args{"shortcut", "list", "x"},
                    Args{"shortcut", "claim", "a", "b", "--note", "1", "--note", "2"}}) {
    auto r = sb.run_here(args);
    // args.back() identifies the failing case in the message.
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
  }
  // Usage errors are caught before any request is sent.
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
