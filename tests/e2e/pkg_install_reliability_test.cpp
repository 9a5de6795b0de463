// The install lock and crash safety: concurrent installs into one prefix
// take turns, and an install killed at any point leaves valid state files
// whose every record has its folder, and nothing a later install trips on.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "pkg_install_fixture.hpp"

using namespace install_fixture;

namespace {

struct PkgInstallReliability : InstallTest {
  std::vector<SignedPackage> pkgs;

  // Serves `n` packages; each resolve answers with the entries asked for.
  void offer_many(int n, const std::string& version) {
    // Clearing first matters because each call serves all n packages again at a new version, and
    // the tests read pkgs afterwards for the names and slugs of the current round.
    pkgs.clear();
    for (int i = 0; i < n; ++i) {
      pkgs.push_back(package("acme", "p" + std::to_string(i), version,
                             {TarMember::file("./package.json", "{}"), TarMember::file("./data/v", version)}));
      serve(pkgs.back());
    }
    serve_key();
    // The handler gets its own copy of the list, so it never reads the fixture's vector while a
    // later offer_many call is clearing and refilling it.
    auto table = pkgs;
    reg.on("POST", "/api/packages/resolve", [table](const Recorded& req) {
      Json asked = Json::parse(req.body)["packages"];
      Json body = Json::object();
      body["resolved"] = Json::array();
      // Only packages named as keys of the request's "packages" object come back. A run asking for
      // p3 alone gets one entry even though twelve are served.
      for (const auto& p : table)
        if (asked.contains(p.name())) body["resolved"].push_back(p.entry());
      return Reply::json(200, body);
    });
  }

  // Starts the binary with the sandbox's environment; returns its pid.
  pid_t spawn(const std::vector<std::string>& args) {
    // The child sees only this list and none of the test process's environment, so every variable
    // the binary needs is written out here, with the sandbox's extra entries appended after the
    // defaults.
    std::vector<std::string> env = {"HOME=" + sb.home().string(), "XDG_CONFIG_HOME=" + sb.config_home().string(),
                                    "PATH=" + sb.bin().string() + ":/usr/bin:/bin", "VORN_REZO_NO_TELEMETRY=1",
                                    "RADARAV_PREFIX=" + prefix().string()};
    for (const auto& [k, v] : sb.env) env.push_back(k + "=" + v);
    std::vector<std::string> argv = {VORN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    // Only execve or _exit(127) follow in the child, so a failed exec never returns into the test
    // framework in a second process.
    if (pid == 0) {
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : env) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      // All three standard streams go to /dev/null, so a child killed mid-run neither mixes its
      // output with the test's nor waits on a terminal for input.
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    // The parent returns without waiting, so the caller must reap the pid with waitpid.
    return pid;
  }

  // Valid state files, and a folder behind every record.
  void expect_consistent() {
    // Each file is checked only if it exists. Any file that does exist must hold a JSON object.
    if (fs::exists(prefix() / ".installed.json")) {
      Json state = installed();
      ASSERT_TRUE(state.is_object());
      // Every record key needs a module folder with package.json; for example, the key "acme/p3"
      // needs prefix/acme/p3/package.json.
      for (auto it = state.begin(); it != state.end(); ++it)
        EXPECT_TRUE(fs::exists(prefix() / it.key() / "package.json")) << it.key();
    }
    if (fs::exists(prefix() / ".lock.json")) {
      EXPECT_TRUE(lock().is_object());
    }
  }
};

}  // namespace

// Each thread runs a separate process that installs one package. For all eight records to end up
// in both files, the runs must not overwrite each other's saves.
TEST_F(PkgInstallReliability, EightConcurrentInstallsTakeTurns) {
  offer_many(8, "1.0.0");
  std::vector<testsupport::RunResult> results(8);
  std::vector<std::thread> threads;
  // The index is captured by value so each thread keeps its own; results and pkgs are shared by
  // reference, and each thread writes only its own slot.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = sb.run({"pkg", "install", pkgs[i].name(), "--json"}); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.err;
  Json state = installed();
  Json doc = lock();
  EXPECT_EQ(state.size(), 8u);
  EXPECT_EQ(doc["packages"].size(), 8u);
  EXPECT_EQ(doc["order"].size(), 8u);
  for (const auto& p : pkgs) {
    EXPECT_TRUE(state.contains(p.name())) << p.name();
    EXPECT_EQ(testsupport::slurp(prefix() / "acme" / p.slug / "data" / "v"), "1.0.0");
  }
}

// All twelve packages are installed once cleanly. Then ten rounds each start an upgrade of all
// twelve and SIGKILL it after a random delay, and the prefix is checked after every kill.
TEST_F(PkgInstallReliability, KilledInstallsLeaveALoadablePrefix) {
  std::vector<std::string> args = {"pkg", "install"};
  offer_many(12, "1.0.0");
  for (const auto& p : pkgs) args.push_back(p.name());
  ASSERT_EQ(sb.run(args).status, 0);

  // A fixed seed makes the kill delays repeat from run to run.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 10; ++round) {
    // Even rounds offer 2.0.0 and odd rounds 1.0.0, so every round changes the installed version
    // and has files to replace.
    offer_many(12, round % 2 ? "1.0.0" : "2.0.0");
    pid_t pid = spawn(args);
    // The delay falls between 0 and 60000 microseconds; at 0 the kill can land before the binary
    // has even started.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(rng)));
    ::kill(pid, SIGKILL);
    // The child is reaped before the check so it has fully stopped writing.
    int status = 0;
    ::waitpid(pid, &status, 0);
    expect_consistent();
  }
  // After all the kills, a normal run at 3.0.0 must succeed and overwrite every package.
  offer_many(12, "3.0.0");
  auto r = sb.run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  expect_consistent();
  EXPECT_EQ(installed().size(), 12u);
  for (const auto& p : pkgs) EXPECT_EQ(testsupport::slurp(prefix() / "acme" / p.slug / "data" / "v"), "3.0.0");
  // No temporary name from the killed runs may remain anywhere under the prefix.
  for (const auto& [path, kind] : snapshot(prefix()))
    EXPECT_TRUE(path.find(".tmp-") == std::string::npos && path.find(".dl-") == std::string::npos &&
                path.find(".vorn-rezo-tmp-") == std::string::npos)
        << path;
}
