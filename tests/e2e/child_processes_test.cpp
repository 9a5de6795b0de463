// Programs the verbs run as children: install scripts, recipe steps, the
// outside linter. None sees a descriptor of ours beyond its 0-2, and how
// one ended is read even when the client was started with SIGCHLD ignored.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>

#include "pkg_install_fixture.hpp"

using namespace install_fixture;

namespace {

struct ChildProcesses : InstallTest {
  testsupport::TempDir pkg;

  void SetUp() override {
    InstallTest::SetUp();
    fs::create_directories(sb.root() / "tmp");
    sb.env["TMPDIR"] = (sb.root() / "tmp").string();
  }

  /// acme/tool 1.0.0 with an install script, offered by the registry.
  void offer_script(const std::string& script) {
    auto p = package("acme", "tool", "1.0.0", {TarMember::file("./install.sh", script)});
    serve(p);
    Json e = p.entry();
    e["scripts"] = Json{{"install", "./install.sh"}};
    resolve_to({e});
  }

  /// A build plan for o/s 1.0.0 whose recipe is `steps`, its source served.
  void plan(const std::vector<std::string>& steps) {
    reg.on("GET", "/src/s.tgz",
           Reply::text(200, testsupport::make_tgz({TarMember::file("./a.txt", "a")}), "application/gzip"));
    reg.on("GET", "/api/packages/o/s/1.0.0/build-plan",
           Reply::json(200, {{"status", "needs_build"},
                             {"source", {{"tarball", "/src/s.tgz"}}},
                             {"recipe", steps},
                             {"output", "got"},
                             {"vouch_url", "/v"}}));
  }

  /// The error text of the envelope that ends standard error.
  static std::string error_of(const testsupport::RunResult& r) {
    auto at = r.err.rfind("\n{");
    auto doc = Json::parse(at == std::string::npos ? r.err : r.err.substr(at + 1), nullptr, false);
    return doc.is_object() && doc["data"].is_object() ? doc["data"].value("error", "") : "";
  }
};

// Each child writes the listing of its own descriptors to `listing`; the
// registry connection the verb holds open at that point must not be there.
TEST_F(ChildProcesses, SeeNoDescriptorOfOursBeyondTheirStandardStreams) {
  const fs::path listing = sb.root() / "fds";
  const std::string list = "ls /proc/self/fd > " + listing.string() + "\n";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::optional<fs::path> cwd;
  };
  const std::vector<Case> cases = {
      {"install script, human mode", [&] { offer_script(list); }, {"pkg", "install", "acme/tool"}, {}},
      {"install script, JSON mode", [&] { offer_script(list); }, {"pkg", "install", "acme/tool", "--json"}, {}},
      {"recipe step",
       [&] {
         plan({list, "echo built > got"});
         reg.on("POST", "/v", Reply::json(200, {{"promoted", true}}));
       },
       {"pkg", "build", "o/s@1.0.0", "--run", "--json"},
       {}},
      {"outside UI linter",
       [&] {
         pkg.write("package.json", Json{{"name", "Demo Tool"},
                                        {"slug", "demo-tool"},
                                        {"org", "acme"},
                                        {"version", "1.0.0"},
                                        {"type", "app"},
                                        {"description", "A demo tool that does useful things."}}
                                       .dump(2));
         reg.on("GET", "/api/pages/acme/demo-tool", Reply::json(200, {{"page", Json::object()}}));
         sb.stub("vorn-ui-linter", "#!/bin/sh\n" + list + "echo '{}'\n");
       },
       {"pkg", "lint", "--json"},
       pkg.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reg.reset();
    fs::remove_all(prefix());
    fs::remove(listing);
    c.arrange();
    auto r = sb.run_here(c.args, "", c.cwd);
    EXPECT_TRUE(fs::exists(listing)) << r.err;
    // ls's own descriptor on the folder it lists is 3.
    EXPECT_EQ(testsupport::slurp(listing), "0\n1\n2\n3\n") << r.err;
    EXPECT_TRUE(reg.unexpected().empty());
  }
}

// The binary is started by a shell that ignores SIGCHLD, as supervisors and
// language runtimes do; the ignore is inherited across exec.
TEST_F(ChildProcesses, StatusesAreReadWhenStartedWithSigchldIgnored) {
  const std::vector<std::string> ignoring = {"bash", "-c", "trap '' CHLD; exec \"$0\" \"$@\""};
  // The wrapper does hand the ignore on: SIGCHLD (17) is bit 16 of the mask.
  std::vector<std::string> probe_words = ignoring;
  probe_words.insert(probe_words.end(), {"grep", "SigIgn", "/proc/self/status"});
  auto probe = testsupport::run_process(probe_words, {{"PATH", "/usr/bin:/bin"}}, "", std::nullopt);
  ASSERT_EQ(probe.status, 0) << probe.err;
  ASSERT_TRUE(std::stoull(probe.out.substr(probe.out.find(':') + 1), nullptr, 16) & (1ull << (SIGCHLD - 1)))
      << probe.out;
  sb.launcher = ignoring;

  offer_script("exit 3\n");
  auto install = sb.run({"pkg", "install", "acme/tool", "--json"});
  EXPECT_EQ(install.status, 1) << install.err;
  EXPECT_EQ(error_of(install),
            "script exited with exit status: 3: " + (prefix() / "acme" / "tool" / "install.sh").string());
  EXPECT_FALSE(fs::exists(prefix() / ".installed.json"));
  EXPECT_FALSE(fs::exists(prefix() / "acme" / "tool"));

  // A failing step stops the build before anything is vouched (no route
  // for the vouch: a request would show as unexpected).
  reg.reset();
  plan({"exit 2", "echo built > got"});
  auto build = sb.run({"pkg", "build", "o/s@1.0.0", "--run", "--json"});
  EXPECT_EQ(build.status, 1) << build.err;
  EXPECT_EQ(error_of(build), "recipe step failed (2): exit 2");
  EXPECT_TRUE(reg.unexpected().empty());
}

}  // namespace
