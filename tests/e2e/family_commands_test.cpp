// `family`: one request per subcommand, the reply printed unchanged.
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

// Runs each family subcommand through the shared verb table. run_cases prefixes the args with
// family, runs each VerbCase against the fake registry, and checks the method, target and JSON
// body sent and the envelope printed. It passes each exchange to the check callback. Replies are
// printed as data unchanged, with empty replies becoming {status: N} and text replies {raw: text}.
// Failures exit 1 with the error envelope, and arguments the parser refuses exit 2 without any
// request.
struct FamilyCommands : testsupport::RegistryTest {};

TEST_F(FamilyCommands, RequestsAndReplies) {
  // Run on every exchange: a case that sends a body must send it as application/json.
  auto json_body = [](const VerbCase& c, const testsupport::Exchange& x) {
    if (!c.body->empty()) {
      EXPECT_EQ(x.requests[0].header("content-type"), "application/json");
    }
  };
  // The targets show how a page reference is encoded. 'my slug' becomes the single percent-encoded
  // segment my%20slug, and in o/a/b only the first slash splits owner from slug, so the rest
  // becomes a%2Fb.
  run_cases(
      reg, sb, {.before = {"family"}, .check = json_body},
      {
          VerbCase{{"show", "owner/slug"}, "GET", "/api/pages/owner/slug/family", ""}
              .answers(Reply::json(200, {{"anchor", "x"}}))
              .prints({{"status", "ok"}, {"data", {{"anchor", "x"}}}}),
          VerbCase{{"show", "my slug"}, "GET", "/api/pages/my%20slug/family", ""}
              .answers(Reply::json(200, Json::array({1, 2})))
              .prints({{"status", "ok"}, {"data", Json::array({1, 2})}}),
          VerbCase{{"show", "o/a/b"}, "GET", "/api/pages/o/a%2Fb/family", ""}
              .answers(Reply::empty(200))
              .prints({{"status", "ok"}, {"data", {{"status", 200}}}}),
          VerbCase{
              {"add-child", "a/parent", "b/kid"}, "POST", "/api/pages/a/parent/family/children", R"({"child":"b/kid"})"}
              .answers(Reply::json(201, {{"ok", true}}))
              .prints({{"status", "ok"}, {"data", {{"ok", true}}}}),
          // The child travels exactly as typed.
          VerbCase{{"add-child", "a/parent", " b/k id "},
                   "POST",
                   "/api/pages/a/parent/family/children",
                   R"({"child":" b/k id "})"}
              .answers(Reply::empty(204))
              .prints({{"status", "ok"}, {"data", {{"status", 204}}}}),
          VerbCase{{"remove-child", "a/parent", "b/kid"},
                   "DELETE",
                   "/api/pages/a/parent/family/children",
                   R"({"child":"b/kid"})"}
              .answers(Reply::json(200, {{"ok", true}}))
              .prints({{"status", "ok"}, {"data", {{"ok", true}}}}),
          VerbCase{{"anchor", "a/parent", "b/kid"}, "PUT", "/api/pages/a/parent/family/anchor", R"({"child":"b/kid"})"}
              .answers(Reply::text(200, "done"))
              .prints({{"status", "ok"}, {"data", {{"raw", "done"}}}}),
      });
}

TEST_F(FamilyCommands, AnyFailureIsTheErrorEnvelope) {
  // Only the 409 case is checked further: the NOT_A_FAMILY_CHILD code in its body must reach the
  // hints.
  auto coded = [](const VerbCase& c, const testsupport::Exchange& x) {
    if (c.reply->status != 409) return;
    bool found = false;
    const Json env = x.run.err_json();
    for (const auto& h : env["hints"]) found |= h["code"] == "NOT_A_FAMILY_CHILD";
    EXPECT_TRUE(found) << x.run.err;
  };
  // With exit 1 expected, every non-2xx reply, with or without a body, must make the command fail.
  run_cases(reg, sb, {.before = {"family"}, .exit = 1, .check = coded},
            {
                VerbCase{{"show", "a/b"}, "GET", "/api/pages/a/b/family"}.answers(Reply::empty(404)),
                VerbCase{{"show", "a/b"}, "GET", "/api/pages/a/b/family"}.answers(Reply::json(404, {{"error", "no"}})),
                VerbCase{{"anchor", "a/b", "c/d"}, "PUT", "/api/pages/a/b/family/anchor"}.answers(
                    Reply::json(409, {{"error", "not a child"}, {"code", "NOT_A_FAMILY_CHILD"}})),
                VerbCase{{"remove-child", "a/b", "c/d"}, "DELETE", "/api/pages/a/b/family/children"}.answers(
                    Reply::json(403, {{"error", "no"}})),
            });
}

TEST_F(FamilyCommands, ParserRefusalsSendNothing) {
  // A missing child, a missing page, an extra argument and an unknown subcommand; args[1] names
  // the subcommand in the failure message.
  for (Args args : {Args{"family", "add-child", "a/b"}, Args{"family", "anchor", "a/b"}, Args{"family", "show"},
                    Args{"family", "show", "a/b", "extra"}, Args{"family", "adopt", "a/b"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
