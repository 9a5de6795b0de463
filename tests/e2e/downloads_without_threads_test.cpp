// Where no thread can be created (a container's process limit counts
// threads), every verb that streams a long body to disk or through a digest
// still succeeds, with the same bytes and digests.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/integrity.hpp"
#include "pkg_install_fixture.hpp"
#include "util/relay_testing.hpp"

using namespace install_fixture;
using testsupport::slurp;

namespace {

// Past the relay's inline part and over several of its buffers; random, so
// that a package's archive stays as long as its content.
std::string long_body() {
  // Builds one long random body and serves it through each of four verbs: release download,
  // release verify, pkg install and repo clone. A guard refuses every relay thread during each
  // run, and the test checks that each run still exits zero with the same bytes on disk and the
  // same digests. Each case registers its routes after a reset, and the guard lives only for that
  // one run. The loop then checks that the guard refused at least once and that every registered
  // route was requested.
  std::mt19937 gen(31337);
  // 3 << 20 is 3,145,728 bytes, so the body is 3,158,073 bytes; the fixed seed makes every run
  // produce the same bytes.
  std::string out((3 << 20) + 12345, '\0');
  for (char& ch : out) ch = static_cast<char>(gen() & 0xff);
  return out;
}

// Adds a scratch directory, used as the working directory of each run, where download and clone
// write their output.
struct DownloadsWithoutThreads : InstallTest {
  testsupport::TempDir work;
};

}  // namespace

TEST_F(DownloadsWithoutThreads, EveryStreamingVerbSucceedsWithTheSameBytes) {
  const std::string body = long_body();
  // The digest is computed here on its own and put in the listing with a sha256- prefix, the same
  // form the verify case expects back as computed.
  const std::string hex = core::integrity::sha256_hex(body);
  const std::string listing = "/api/packages/alice/tool/1.0.0/assets";
  const Json assets = {{"assets",
                        {{{"filename", "big.bin"},
                          {"platform", "linux"},
                          {"arch", "x64"},
                          {"download_url", "/dl/big"},
                          {"sha256", "sha256-" + hex}}}}};
  const SignedPackage pkg =
      package("acme", "big", "1.0.0", {TarMember::file("./package.json", "{}"), TarMember::file("./big.bin", body)});
  // Checks the premise that the archive is over 256 KiB, long enough for install to stream it.
  ASSERT_GT(pkg.tgz.size(), 256u * 1024);

  struct Case {
    const char* verb;
    std::function<void()> serve;
    std::vector<std::string> args;
    std::function<void(const Json& data)> check;
  };
  const std::vector<Case> cases = {
      {"release download",
       [&] {
         reg.on("GET", listing, Reply::json(200, assets));
         reg.on("GET", "/dl/big", Reply::text(200, body, "application/octet-stream"));
       },
       {"release", "download", "alice/tool", "1.0.0", "--out", "dist"},
       [&](const Json& data) {
         EXPECT_EQ(data["assets"][0]["integrity_ok"], true);
         EXPECT_TRUE(slurp(work.path() / "dist" / "big.bin") == body);
       }},
      {"release verify",
       [&] {
         reg.on("GET", listing, Reply::json(200, assets));
         reg.on("GET", "/dl/big", Reply::text(200, body, "application/octet-stream"));
       },
       {"release", "verify", "alice/tool", "1.0.0"},
       [&](const Json& data) {
         EXPECT_EQ(data["assets"][0]["integrity_ok"], true);
         EXPECT_EQ(data["assets"][0]["computed"], "sha256-" + hex);
       }},
      {"pkg install",
       [&] { offer({pkg}); },
       {"pkg", "install", "acme/big"},
       [&](const Json&) {
         EXPECT_EQ(installed()["acme/big"]["integrity"], pkg.integrity);
         // Install keeps the downloaded archive in the prefix's cache as owner__name-version.tgz
         // and unpacks its members under owner/name.
         EXPECT_TRUE(slurp(prefix() / ".cache" / "acme__big-1.0.0.tgz") == pkg.tgz);
         EXPECT_TRUE(slurp(prefix() / "acme" / "big" / "big.bin") == body);
       }},
      {"repo clone",
       [&] {
         reg.on("GET", "/api/pages/alice/tool/files",
                Reply::json(200, {{"files", {{{"name", "big.bin"}, {"path", "big.bin"}, {"type", "file"}}}}}));
         reg.on("GET", "/api/pages/alice/tool/files/big.bin", Reply::text(200, body, "application/octet-stream"));
       },
       {"repo", "clone", "alice/tool"},
       [&](const Json& data) {
         EXPECT_EQ(data["files"], 1);
         EXPECT_TRUE(slurp(work.path() / "tool" / "big.bin") == body);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    reg.reset();
    c.serve();
    // Created after the routes are served and destroyed at the end of the iteration, so refusal
    // covers only the command's run; refused() above zero shows the command did try to start a
    // thread.
    util::testing::RefuseRelayThreads no_threads;
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    auto r = sb.run_here(args, "", work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(no_threads.refused(), 0u);
    c.check(r.out_json()["data"]);
    // Every registered route must have been requested, so a verb cannot pass by skipping the
    // download.
    EXPECT_TRUE(reg.not_hit().empty());
  }
}
