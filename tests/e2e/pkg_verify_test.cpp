// `pkg verify`: the same signed fixtures the installer checks (good,
// tampered, wrong key, unsigned, key-id mismatch), owner discovery, the
// paths asked for, tarball refusals, the pinned key that changed and the
// install lock the pin is written under.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "registry_test.hpp"
#include "signed_package.hpp"
#include "util/fd.hpp"

using testsupport::Reply;
using testsupport::SignedPackage;
using testsupport::TestKey;

using testsupport::codes;
using testsupport::slurp;
namespace fs = std::filesystem;

namespace {

struct PkgVerify : testsupport::RegistryTest {
  // The id "reg-1" is the key id the pin test checks for.
  TestKey key{"reg-1"};
  // Scripts the three routes for `pkg`: manifest at `manifest_target`, the
  // tarball serving `served` bytes.
  void serve(const SignedPackage& pkg, const Json& manifest, const std::string& manifest_target,
             const std::string& served) {
    // The tarball route is built from the package's own owner, slug and version, with platform
    // linux, whatever manifest is passed.
    reg.on("GET", "/api/signing-key", Reply::json(200, key.signing_key_body()));
    reg.on("GET", manifest_target, Reply::json(200, manifest));
    reg.on("GET", "/api/packages/" + pkg.owner + "/" + pkg.slug + "/" + pkg.version + "/tarball?platform=linux",
           Reply::text(200, served, "application/octet-stream"));
  }
  // Only the four fields verify reads: version, integrity, signature and key id.
  static Json manifest_of(const SignedPackage& pkg) {
    return {{"version", pkg.version},
            {"integrity", pkg.integrity},
            {"signature", pkg.signature},
            {"signing_key_id", pkg.key_id}};
  }
};

TEST_F(PkgVerify, SignedFixtures) {
  // A second key under the same id. Its signatures fail against the key the endpoint serves.
  TestKey other{"reg-1"};
  auto good = testsupport::sign_package(key, "acme", "tool", "1.0.0");
  auto forged = testsupport::sign_package(other, "acme", "tool", "1.0.0");
  struct Case {
    std::string name;
    Json manifest;
    std::string served;
    bool integrity_ok, signature_ok, verified;
    std::vector<std::string> codes;
  };
  Json unsigned_manifest = manifest_of(good);
  unsigned_manifest.erase("signature");
  Json other_id = manifest_of(good);
  other_id["signing_key_id"] = "reg-2";
  Json no_integrity = manifest_of(good);
  no_integrity.erase("integrity");
  // Traced cases follow. An appended "x" breaks integrity while the signature still checks. A
  // mismatched key id passes both checks yet is not verified, and adds no hint. A missing
  // integrity fails both checks.
  std::vector<Case> cases = {
      {"good", manifest_of(good), good.tgz, true, true, true, {}},
      {"tampered", manifest_of(good), good.tgz + "x", false, true, false, {"INTEGRITY_MISMATCH"}},
      {"wrong key", manifest_of(forged), forged.tgz, true, false, false, {"SIGNATURE_INVALID"}},
      {"unsigned", unsigned_manifest, good.tgz, true, false, false, {"UNSIGNED"}},
      {"key id mismatch", other_id, good.tgz, true, true, false, {}},
      {"no integrity", no_integrity, good.tgz, false, false, false, {"INTEGRITY_MISMATCH", "SIGNATURE_INVALID"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(good, c.manifest, "/api/packages/acme/tool/manifest", c.served);
    auto r = sb.run_here({"pkg", "verify", "acme/tool", "--json"});
    // Exit 0 only when verified. The envelope goes to stdout then, and to stderr otherwise.
    ASSERT_EQ(r.status, c.verified ? 0 : 1) << r.err;
    auto env = c.verified ? r.out_json() : r.err_json();
    EXPECT_EQ(env["status"], c.verified ? "ok" : "error");
    Json data = env["data"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : data.items()) keys.push_back(k);
    // The data keys are asserted in this exact order.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"package", "version", "integrity", "signature", "signing_key_id", "verified"}));
    EXPECT_EQ(data["package"], "acme/tool");
    // The expected integrity is the manifest's, or "" when absent. The computed one is always
    // taken over the served bytes.
    EXPECT_EQ(data["integrity"]["expected"], c.manifest.value("integrity", ""));
    EXPECT_EQ(data["integrity"]["computed"], testsupport::integrity_of(c.served));
    EXPECT_EQ(data["integrity"]["ok"], c.integrity_ok);
    EXPECT_EQ(data["signature"]["present"], c.manifest.contains("signature"));
    EXPECT_EQ(data["signature"]["ok"], c.signature_ok);
    EXPECT_EQ(data["signing_key_id"], c.manifest["signing_key_id"]);
    EXPECT_EQ(data["verified"], c.verified);
    EXPECT_EQ(codes(env), c.codes);
  }
  EXPECT_TRUE(reg.unexpected().empty());
}

TEST_F(PkgVerify, OwnerPathsAndTarballRefusals) {
  // A bare slug takes the owner from the manifest; a "+" version is encoded in both paths.
  auto pkg = testsupport::sign_package(key, "acme", "tool", "1.2.0+b1");
  Json m = manifest_of(pkg);
  m["owner"] = "acme";
  reg.on("GET", "/api/signing-key", Reply::json(200, key.signing_key_body()));
  reg.on("GET", "/api/packages/tool/1.2.0%2Bb1/manifest", Reply::json(200, m));
  reg.on("GET", "/api/packages/tool/1.2.0%2Bb1/tarball?platform=linux", Reply::text(200, pkg.tgz, "application/gzip"));
  auto bare = sb.run_here({"pkg", "verify", "tool@1.2.0+b1", "--json"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  // The owner comes from the manifest's "owner" field.
  EXPECT_EQ(bare.out_json()["data"]["package"], "acme/tool");

  // Without owner or name: OWNER_UNKNOWN, the signature cannot verify.
  m.erase("owner");
  m["name"] = "tool";
  reg.on("GET", "/api/packages/tool/1.2.0%2Bb1/manifest", Reply::json(200, m));
  auto unknown = sb.run_here({"pkg", "verify", "tool@1.2.0+b1", "--json"});
  EXPECT_EQ(unknown.status, 1);
  // With no owner and a name with no slash, the package reads "/tool". OWNER_UNKNOWN precedes
  // SIGNATURE_INVALID, and the hint's command is a template awaiting the owner.
  EXPECT_EQ(unknown.err_json()["data"]["package"], "/tool");
  EXPECT_EQ(codes(unknown.err_json()), (std::vector<std::string>{"OWNER_UNKNOWN", "SIGNATURE_INVALID"}));
  EXPECT_EQ(unknown.err_json()["hints"][0]["cmd"], "vorn-wiki pkg verify <owner>/tool@1.2.0+b1");
  // The name's owner part counts.
  m["name"] = "team/tool";
  reg.on("GET", "/api/packages/tool/1.2.0%2Bb1/manifest", Reply::json(200, m));
  // The owner part of "team/tool" becomes the package's owner.
  EXPECT_EQ(sb.run_here({"pkg", "verify", "tool@1.2.0+b1", "--json"}).err_json()["data"]["package"], "team/tool");

  struct Case {
    int status;
    std::string suffix;
  };
  // Only the 404 adds the platform explanation. The 500 gets the bare message.
  for (const auto& c :
       {Case{404, " (a platform-specific package may not publish a tarball for this platform)"}, Case{500, ""}}) {
    // This manifest has only a version, and the tarball failure is still reported as its own
    // error.
    reg.on("GET", "/api/packages/acme/x/2.0.0/manifest", Reply::json(200, {{"version", "2.0.0"}}));
    reg.on("GET", "/api/packages/acme/x/2.0.0/tarball?platform=linux", Reply::json(c.status, {{"error", "no"}}));
    auto r = sb.run_here({"pkg", "verify", "acme/x@2.0.0", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_json()["data"]["error"], "tarball download for acme/x@2.0.0 (platform linux) returned HTTP " +
                                                 std::to_string(c.status) + c.suffix);
  }
  // A refused manifest request is the HTTP error envelope.
  reg.on("GET", "/api/packages/acme/gone/manifest", Reply::json(404, {{"code", "NOT_FOUND"}}));
  // The manifest 404 yields the HTTP error envelope, with the status in "http_status".
  auto gone = sb.run_here({"pkg", "verify", "acme/gone", "--json"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err_json()["data"]["http_status"], 404);
  EXPECT_TRUE(reg.unexpected().empty());
}

TEST_F(PkgVerify, ChangedPinnedKeyStopsBeforeAnyOtherRequest) {
  auto pkg = testsupport::sign_package(key, "acme", "tool", "1.0.0");
  serve(pkg, manifest_of(pkg), "/api/packages/acme/tool/manifest", pkg.tgz);
  ASSERT_EQ(sb.run_here({"pkg", "verify", "acme/tool", "--json"}).status, 0);  // pins reg-1

  TestKey rotated{"reg-9"};
  reg.on("GET", "/api/signing-key", Reply::json(200, rotated.signing_key_body()));
  // After the key rotates, only the signing-key request is sent. The error names both the pinned
  // id and the new one.
  const auto before = reg.requests().size();
  auto r = sb.run_here({"pkg", "verify", "acme/tool", "--json"});
  EXPECT_EQ(r.status, 1);
  auto error = r.err_json()["data"]["error"].get<std::string>();
  EXPECT_NE(error.find("reg-1"), std::string::npos) << error;
  EXPECT_NE(error.find("reg-9"), std::string::npos) << error;
  auto sent = reg.requests();
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().target, "/api/signing-key");

  // An unreachable key endpoint falls back on the pin: still verified.
  reg.on("GET", "/api/signing-key", Reply::json(503, Json::object()));
  // When the endpoint returns 503, the command falls back on the pinned reg-1 key, and the package
  // still verifies.
  EXPECT_EQ(sb.run_here({"pkg", "verify", "acme/tool", "--json"}).status, 0);
}

// The lock is held the way an install in another process holds it, and
// the program runs as its own process: it waits on the lock.
TEST_F(PkgVerify, ThePinIsWrittenUnderTheInstallLock) {
  auto pkg = testsupport::sign_package(key, "acme", "tool", "1.0.0");
  serve(pkg, manifest_of(pkg), "/api/packages/acme/tool/manifest", pkg.tgz);
  const fs::path prefix = sb.root() / "prefix";
  const fs::path pin = prefix / ".cache" / "registry-keys.json";
  fs::create_directories(prefix);
  // flock locks belong to the open file description. Holding LOCK_EX here blocks the child's own
  // flock on the same file until this descriptor closes.
  util::Fd install(::open((prefix / ".install.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  ASSERT_EQ(::flock(install.get(), LOCK_EX), 0);

  // Its standard error goes to a file, read while it runs.
  const fs::path err = sb.root() / "verify.err";
  // The environment is built by hand because the run goes through run_process directly. The prefix
  // variable points at the locked prefix, and ASAN_OPTIONS is passed through when set.
  std::map<std::string, std::string> env = sb.env;
  env["HOME"] = sb.home().string();
  env["XDG_CONFIG_HOME"] = sb.config_home().string();
  env["PATH"] = "/usr/bin:/bin";
  env["VORN_REZO_NO_TELEMETRY"] = "1";
  env["RADARAV_PREFIX"] = prefix.string();
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = asan;
  testsupport::RunResult r;
  std::atomic<bool> ended{false};
  // The run happens on a thread because the child blocks on the lock. r is read only after join.
  std::thread verify([&] {
    // The shell treats the error path as $0 and the command as $@. exec replaces the shell, so the
    // child's stderr lands in the file.
    r = testsupport::run_process(
        {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", err.string(), VORN_BINARY, "pkg", "verify", "acme/tool", "--json"},
        env, "", sb.root());
    ended = true;
  });
  const std::string notice = "waiting for another vorn-wiki install to finish...\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 20 ms until the notice appears, the child ends or 60 seconds pass.
  while (slurp(err) != notice && !ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(slurp(err), notice);
  // The pin has not been written while the lock is held.
  EXPECT_FALSE(fs::exists(pin));
  EXPECT_FALSE(ended);
  // Closing the descriptor releases the lock, and the child continues.
  install.reset();
  verify.join();
  EXPECT_EQ(r.status, 0) << slurp(err);
  EXPECT_EQ(r.out_json()["data"]["verified"], true);
  // The notice appears once, even after the wait.
  EXPECT_EQ(slurp(err), notice);
  // The pin file is keyed by the registry URL.
  EXPECT_EQ(Json::parse(slurp(pin))[reg.url()]["key_id"], "reg-1");
}

}  // namespace
