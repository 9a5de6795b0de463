// `pkg build --run`: recipe steps share the terminal (input, output, error),
// except that in JSON mode what a step prints goes to standard error so
// that standard output carries the envelope alone; a step ended by a signal
// reports -1.
#include <gtest/gtest.h>

#include "core/integrity.hpp"
#include "registry_test.hpp"
#include "signed_package.hpp"

using testsupport::Reply;
using testsupport::TarMember;
namespace fs = std::filesystem;

namespace {

// Every run gets a TMPDIR inside the sandbox root, and every plan below points to a served
// one-file source archive.
struct PkgBuildSteps : testsupport::RegistryTest {
  void SetUp() override {
    RegistryTest::SetUp();
    // The build's work folder is created under TMPDIR, so pointing TMPDIR inside the root keeps
    // each build within the sandbox.
    fs::create_directories(sb.root() / "tmp");
    sb.env["TMPDIR"] = (sb.root() / "tmp").string();
    reg.on("GET", "/src/s.tgz",
           Reply::text(200, testsupport::make_tgz({TarMember::file("./a.txt", "a")}), "application/gzip"));
  }
  // Serves a plan for version `v` with these steps and artifact "got".
  void plan(const std::string& v, const std::vector<std::string>& recipe) {
    // The plan asks for a build, names the shared archive, and vouches at "/v", a path on the
    // registry's own origin.
    reg.on("GET", "/api/packages/o/s/" + v + "/build-plan",
           Reply::json(200, {{"status", "needs_build"},
                             {"source", {{"tarball", "/src/s.tgz"}}},
                             {"recipe", recipe},
                             {"output", "got"},
                             {"vouch_url", "/v"}}));
  }
};

// The step reads one line from the command's standard input, echoes it to stdout, writes it into
// the artifact and prints a line to stderr. The vouched sha256 equals the digest of "typed\n",
// which proves the step read the input given to the command.
TEST_F(PkgBuildSteps, StepsReadOurInputAndKeepTheEnvelopeAloneOnStandardOutput) {
  reg.on("POST", "/v", Reply::json(200, {{"promoted", true}}));
  plan("1.0.0", {"read line; echo \"step-out:$line\"; echo \"$line\" > got; echo step-err >&2"});
  for (bool json : {true, false}) {
    SCOPED_TRACE(json ? "json" : "human");
    std::vector<std::string> args{"pkg", "build", "o/s@1.0.0", "--run"};
    if (json) args.push_back("--json");
    auto r = sb.run_here(args, "typed\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg.requests().back().json()["sha256"], core::integrity::sha256_hex("typed\n"));
    // In JSON mode the step's stdout lands on stderr after the echoed "  $ ..." command, and
    // stdout parses as the envelope alone. In human mode the step's output comes first on stdout.
    if (json) {
      EXPECT_EQ(r.out_json()["status"], "ok");  // nothing but the envelope
      EXPECT_NE(r.err.find("  $ read line;"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("step-out:typed\nstep-err\n"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.out.rfind("step-out:typed\n", 0), 0u) << r.out;
      EXPECT_NE(r.err.find("step-err\n"), std::string::npos) << r.err;
    }
  }
}

// The failing middle step stops the build, so the third step, which would create the marker, never
// runs. A nonzero exit is reported as it is, while a shell killed by KILL or TERM is reported as
// -1.
TEST_F(PkgBuildSteps, AStepEndedByASignalFailsWithMinusOne) {
  const std::string marker = (sb.root() / "next-ran").string();
  struct Case {
    std::string step, error;
  };
  const std::vector<Case> cases = {{"exit 2", "recipe step failed (2): exit 2"},
                                   {"kill -KILL $$", "recipe step failed (-1): kill -KILL $$"},
                                   {"kill -TERM $$", "recipe step failed (-1): kill -TERM $$"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].step);
    // A different version per case gives each case its own plan route.
    const std::string v = "2.0." + std::to_string(i);
    plan(v, {"true", cases[i].step, "touch " + marker});
    auto r = sb.run_here({"pkg", "build", "o/s@" + v, "--run", "--json"});
    EXPECT_EQ(r.status, 1);
    // The envelope is the last line of stderr that starts with "{"; at + 1 skips the newline in
    // front of it.
    auto at = r.err.rfind("\n{");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(Json::parse(r.err.substr(at + 1))["data"]["error"], cases[i].error);
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(reg.unexpected().empty());
}

}  // namespace
