// The pkg verb as a user meets it: the catch-all, verbs this build does
// not carry yet, and local verbs that must not touch the registry.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_runner.hpp"
#include "fake_registry.hpp"

using testsupport::FakeRegistry;
using testsupport::Sandbox;

namespace {

// Every test sets a token and points the registry at the fake, so any stray request would be
// recorded.
struct PkgTree : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  void SetUp() override {
    sb.registry(reg.url());
    sb.env["VORN_REZO_TOKEN"] = "tok";
  }
};

// The exact stdout bytes for a verb this build does not carry. The status word is "unavailable",
// yet the tests expect exit 0.
std::string unavailable(const std::string& verb) {
  return "{\n"
         "  \"status\": \"unavailable\",\n"
         "  \"data\": {\n"
         "    \"pillar\": \"pkg\",\n"
         "    \"verb\": \"" +
         verb +
         "\"\n"
         "  },\n"
         "  \"hints\": [\n"
         "    {\n"
         "      \"level\": \"warn\",\n"
         "      \"code\": \"PKG_VERB_NOT_YET_IMPLEMENTED\",\n"
         "      \"message\": \"`pkg " +
         verb +
         "` is not wired up in this build yet\",\n"
         "      \"action\": \"preview the planned pkg verbs\",\n"
         "      \"cmd\": \"vorn-wiki pkg --help\"\n"
         "    }\n"
         "  ]\n"
         "}\n";
}

}  // namespace

TEST_F(PkgTree, UnknownVerbIsUnavailableWithItsWordAlone) {
  // Arguments and flags after the unknown verb are ignored. Only the verb word reaches the data.
  auto r = sb.run_here({"pkg", "frobnicate", "one", "--force", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, unavailable("frobnicate"));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(PkgTree, UnknownVerbInHumanModePrintsDataThenTheWarning) {
  // "Install" is unknown, so verb matching is case-sensitive. In human mode the data goes to
  // stdout and the warning, with its action and command lines, to stderr.
  auto r = sb.run_here({"pkg", "Install", "acme/tool"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"pillar\": \"pkg\",\n  \"verb\": \"Install\"\n}\n");
  EXPECT_EQ(r.err, "warning [PKG_VERB_NOT_YET_IMPLEMENTED]: `pkg Install` is not wired up in this build yet\n"
                   "  -> preview the planned pkg verbs\n"
                   "  $ vorn-wiki pkg --help\n");
}

// Like every verb that talks to the registry, pkg builds its client first:
// a configuration that cannot be read fails even a local verb, and an
// untrusted host is warned about. Building the client sends nothing and
// loads no HTTP library.
TEST_F(PkgTree, ClientIsBuiltFirstWithoutLoadingTheHttpLibrary) {
  std::filesystem::create_directories(sb.config_file().parent_path());
  // A config file that is not JSON fails even the local "list", with the parser's message on
  // stderr.
  std::ofstream(sb.config_file()) << "{ not json";
  auto r = sb.run_here({"pkg", "list", "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("parse error at line 1"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  std::filesystem::remove(sb.config_file());
  sb.registry("http://reg.corp:9");
  // With LD_DEBUG=files the glibc loader logs each library it loads to stderr. The absence of
  // "libcurl" therefore shows it was never loaded.
  sb.env["LD_DEBUG"] = "files";
  auto checkout = sb.root() / "checkout";
  std::filesystem::create_directories(checkout);
  // Link runs before why and unlink, so those two find a record.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"pkg", "list"},
           {"pkg", "link", "acme/tool", "--path", checkout.string()},
           {"pkg", "why", "acme/tool"},
           {"pkg", "unlink", "acme/tool"},
       }) {
    r = sb.run_here(args);
    EXPECT_NE(r.err.find("warning: registry host 'reg.corp' is not a trusted Vorn host"), std::string::npos)
        << args[1] << ": " << r.err;
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << args[1];
  }
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(PkgTree, DeprecateHelpNamesItsOptionalMessage) {
  auto r = sb.run_here({"pkg", "deprecate", "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  // MESSAGE shows as optional in the usage line.
  EXPECT_NE(r.out.find("REFERENCE [MESSAGE]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("MESSAGE REQUIRED"), std::string::npos) << r.out;
}

TEST_F(PkgTree, UsageErrorsExit2WithNothingOnStdout) {
  // Each case breaks usage: an extra positional, a non-numeric limit, a positional path instead of
  // --path, and a repeated flag.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"pkg", "list", "extra"},
           {"pkg", "search", "q", "--limit", "ten"},
           {"pkg", "link", "acme/tool", "../checkout"},
           {"pkg", "uninstall", "--force", "--force"},
       }) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // No case created the prefix.
  EXPECT_FALSE(std::filesystem::exists(sb.root() / "prefix"));
}
