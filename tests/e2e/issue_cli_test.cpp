// `issue` command line: rejections exit 2 with nothing sent; the hidden
// alias; generated verb help.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

namespace {

using Args = std::vector<std::string>;

// The fixture adds nothing of its own, so every test here starts with a fake registry that has
// recorded no requests.
struct IssueCli : testsupport::RegistryTest {};

TEST_F(IssueCli, RejectedCommandLinesExitTwoAndSendNothing) {
  // Each case pairs a command line with substrings its stderr must contain. An empty list checks
  // only the exit status and the silence.
  struct Case {
    Args args;
    std::vector<std::string> in_stderr;
  };
  // The --category case shows the rejected value, the flag and the full accepted list "bug-report,
  // feature-request, q-and-a, general, show-and-tell" all in stderr. "question", the UI label for
  // q-and-a, is still refused. The other cases cover missing required flags, conflicting body
  // sources, repeated singular flags, a dash-led -b value, a negative-looking reference and extra
  // positionals.
  std::vector<Case> cases = {
      {{"issue", "create", "a/b"}, {"--title"}},
      {{"issue", "create", "a/b", "--title", "T", "-b", "x", "--body-file", "f.md"}, {}},
      {{"issue", "create", "a/b", "--title", "T", "--category", "question"},
       {"question", "--category", "bug-report, feature-request, q-and-a, general, show-and-tell"}},
      {{"issue", "create", "a/b", "--title", "T", "--category", "feature"}, {"feature"}},
      {{"issue", "create", "a/b", "--title", "T", "--unknown"}, {}},
      {{"issue", "comment", "42"}, {"--body"}},
      {{"issue", "comment", "42", "-b", "x", "--body-file", "f.md"}, {}},
      {{"issue", "comment", "42", "-b", "-x"}, {}},
      {{"issue", "edit", "42"}, {"--body"}},
      {{"issue", "edit-comment", "42", "r1"}, {"--body"}},
      {{"issue", "edit-comment", "42", "--body", "x"}, {"reply_id"}},
      {{"issue", "list", "a/b", "--status", "Open"}, {"Open", "open, closed"}},
      {{"issue", "list"}, {}},
      {{"issue", "answer", "42"}, {"reply_id"}},
      {{"issue", "answer", "42", "5", "6"}, {}},
      {{"issue", "triage", "42", "--pin", "--pin"}, {}},
      {{"issue", "triage", "42", "--label", "a", "b"}, {}},
      {{"issue", "triage", "42", "--status", "closed", "--status", "open"}, {}},
      {{"issue", "close", "42", "-c", "a", "-c", "b"}, {}},
      {{"issue", "view", "-5"}, {}},
      {{"issue", "view", "a", "1", "2"}, {}},
      {{"issue", "delete", "42", "--confirm=true"}, {}},
      {{"issue", "subscribe"}, {}},
      {{"issue", "nope", "42"}, {}},
      {{"discussion", "mute", "1", "2"}, {}},
  };
  for (auto& c : cases) {
    auto r = sb.run_here(c.args);
    // c.args[1] is the verb word. Every case has at least two words, so it names the failing case.
    EXPECT_EQ(r.status, 2) << c.args[1] << " " << r.err;
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_FALSE(r.err.empty());
    for (const auto& text : c.in_stderr) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  }
  // Checked once after the loop: no case, in any order, may have reached the registry.
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(IssueCli, VerbHelpIsGeneratedAndHidesTheAlias) {
  // There are three routes to the same verb help: --help, -h under the alias, and "help create".
  // Each must exit 0 with identical generated text.
  for (Args args :
       {Args{"issue", "create", "--help"}, Args{"discussion", "create", "-h"}, Args{"issue", "help", "create"}}) {
    auto r = sb.run_here(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Omit to let the server default it to general"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("q-and-a (Shown as \"question\" in the UI)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BODY_FILE"), std::string::npos) << r.out;
    // The alias word must be absent from verb help even when help is reached through "discussion
    // create -h".
    EXPECT_EQ(r.out.find("discussion"), std::string::npos) << r.out;
  }
  // The bare verb is answered by the pillar help, which names the alias.
  for (Args args : {Args{"issue"}, Args{"discussion"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("discussions"), std::string::npos) << r.out;
  }
  // Help output is local, so asking for it never contacts the registry.
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
