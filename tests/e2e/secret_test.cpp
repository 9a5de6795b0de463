// `secret`: values go to the registry and are never printed back.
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

// Adds nothing to RegistryTest; tests use `reg` and `sb` from it.
struct Secret : testsupport::RegistryTest {};

// A value given as an argument is sent verbatim, even empty or with newlines, and stdin is
// ignored. Without one, stdin is read and only trailing CR and LF characters are stripped: "abc
// \n" keeps its space, and "  two\nlines\r\n\n\r" keeps its leading spaces and inner newline.
TEST_F(Secret, ValueFromArgumentOrStandardInput) {
  struct Case {
    Args args;
    std::string input;
    std::string value;
  };
  std::vector<Case> cases = {
      {{"s3cr3t"}, "ignored input\n", "s3cr3t"},
      {{""}, "ignored input\n", ""},
      {{" padded \n"}, "", " padded \n"},
      {{}, "abc\r\n", "abc"},
      {{}, "abc \n", "abc "},
      {{}, "\n\n\r\n", ""},
      {{}, "", ""},
      {{}, "  two\nlines\r\n\n\r", "  two\nlines"},
      {{}, "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  // Registered once and never reset, so requests().back() is always the current case's request.
  reg.on("POST", "/api/pages/alice/tool/secrets", Reply::json(200, {{"updated", false}}));
  for (auto& c : cases) {
    Args args{"secret", "set", "alice/tool", "API_KEY"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = sb.run_here(args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg.requests().back().json(), Json({{"name", "API_KEY"}, {"value", c.value}}));
    // Key order as well as values.
    EXPECT_EQ(reg.requests().back().body, Json({{"name", "API_KEY"}, {"value", c.value}}).dump());
  }
}

// "updated" is true only for a JSON boolean true; the string "true" and a non-object reply both
// give false. "count" is copied as whatever JSON it is, or null when absent. In both modes the
// value must appear in neither stream.
TEST_F(Secret, SetReportsUpdatedAndCountWithoutTheValue) {
  struct Case {
    Json reply;
    bool updated;
    Json count;
  };
  std::vector<Case> cases = {
      {{{"updated", true}, {"count", 3}}, true, 3},
      {{{"updated", "true"}}, false, nullptr},
      {Json::object(), false, nullptr},
      {{{"updated", false}, {"count", "many"}}, false, "many"},
      {Json::array({1}), false, nullptr},
  };
  const std::string value = "hunter2-VALUE";
  for (auto& c : cases) {
    reg.reset();
    // A 201 counts as success just like 200.
    reg.on("POST", "/api/pages/alice/tool/secrets", Reply::json(201, c.reply));
    for (bool json : {true, false}) {
      Args args{"secret", "set", "alice/tool", "API_KEY", value};
      if (json) args.push_back("--json");
      auto r = sb.run_here(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find(value), std::string::npos);
      EXPECT_EQ(r.err.find(value), std::string::npos);
      // For example "secret 'API_KEY' updated (value not echoed)".
      std::string message = std::string("secret 'API_KEY' ") + (c.updated ? "updated" : "set") + " (value not echoed)";
      if (json) {
        Json expected = {{"status", "ok"},
                         {"data", {{"ok", true}, {"name", "API_KEY"}, {"updated", c.updated}, {"count", c.count}}},
                         {"hints", {{{"level", "info"}, {"code", "SECRET_SET"}, {"message", message}}}}};
        EXPECT_EQ(r.out_json(), expected) << c.reply.dump();
      } else {
        // In human mode the hint goes to stderr as a "hint [CODE]: message" line.
        EXPECT_NE(r.err.find("hint [SECRET_SET]: " + message), std::string::npos) << r.err;
      }
    }
  }
}

// Owner, slug and secret name are each encoded as one path segment. Spaces and UTF-8 bytes are
// percent-encoded, and a slash in a name becomes %2F.
TEST_F(Secret, ListAndRemoveTargets) {
  const Json listing = {{"secrets", {{{"name", "K"}}}}};
  run_cases(
      reg, sb,
      {.before = {"secret"}, .reply = Reply::json(200, listing), .out = Json({{"status", "ok"}, {"data", listing}})},
      {
          {{"list", "alice/tool"}, "GET", "/api/pages/alice/tool/secrets", ""},
          {{"list", "my org/caf\xC3\xA9"}, "GET", "/api/pages/my%20org/caf%C3%A9/secrets", ""},
          {{"rm", "alice/tool", "MY KEY"}, "DELETE", "/api/pages/alice/tool/secrets/MY%20KEY", ""},
          {{"rm", "alice/tool", "a/b"}, "DELETE", "/api/pages/alice/tool/secrets/a%2Fb", ""},
          // A dot segment would be resolved away and aim the DELETE at the page.
          {{"rm", "alice/tool", ".."}, "DELETE", "/api/pages/alice/tool/secrets/%2E%2E", ""},
          {{"rm", "alice/tool", "."}, "DELETE", "/api/pages/alice/tool/secrets/%2E", ""},
          {{"rm", "alice/..", "K"}, "DELETE", "/api/pages/alice/%2E%2E/secrets/K", ""},
      });
}

// Every verb treats 404 as an error exit, whatever the body holds.
TEST_F(Secret, Any404IsAnError) {
  run_cases(reg, sb, {.before = {"secret"}, .exit = 1},
            {
                VerbCase{{"list", "a/b"}, "GET", "/api/pages/a/b/secrets"}.answers(Reply::empty(404)),
                VerbCase{{"rm", "a/b", "K"}, "DELETE", "/api/pages/a/b/secrets/K"}.answers(
                    Reply::json(404, {{"error", "no such secret"}})),
                VerbCase{{"set", "a/b", "K", "v"}, "POST", "/api/pages/a/b/secrets"}.answers(
                    Reply::json(404, {{"error", "no page"}, {"code", "NOT_FOUND"}})),
            });
}

TEST_F(Secret, InputThatIsNotUtf8FailsBeforeAnyRequest) {
  // The bytes \xFF\xFE make stdin invalid UTF-8; the read fails before any request is built.
  auto r = sb.run_here({"secret", "set", "a/b", "K", "--json"}, std::string("ab\xFF\xFE\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "reading secret value from stdin: stream did not contain valid UTF-8");
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(Secret, UsageErrors) {
  // Missing verb, missing name or value argument, an extra argument, a missing reference and an
  // unknown verb all exit 2.
  for (Args args : {Args{"secret"}, Args{"secret", "--json"}, Args{"secret", "set", "a/b"},
                    Args{"secret", "set", "a/b", "K", "v", "extra"}, Args{"secret", "list"},
                    Args{"secret", "rm", "a/b"}, Args{"secret", "show", "a/b"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
