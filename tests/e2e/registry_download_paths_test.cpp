// Download paths the registry hands out (an install tarball, a build plan's
// source tarball and vouch address, a release asset's download_url) are
// judged by one check: a NUL inside one is refused exactly as a path off
// the registry's origin is (the message showing it as "\0"), and nothing
// is fetched.
#include <gtest/gtest.h>

#include <functional>

#include "registry_test.hpp"
#include "signed_package.hpp"

using testsupport::Reply;
namespace fs = std::filesystem;

namespace {

struct RegistryDownloadPaths : testsupport::RegistryTest {
  testsupport::TestKey key;
};

// `text` with every `from` written as "<path>".
std::string masked(std::string text, const std::string& from) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), "<path>");
  return text;
}

// The error text of an envelope on stderr (after any progress lines), or
// the whole standard output when the command did not fail.
std::string outcome(const testsupport::RunResult& r) {
  if (r.status == 0) return r.out;
  auto at = r.err.rfind("\n{");
  return Json::parse(at == std::string::npos ? r.err : r.err.substr(at + 1))["data"]["error"].get<std::string>();
}

TEST_F(RegistryDownloadPaths, ANulIsRefusedLikeAPathOffTheRegistry) {
  sb.env["TMPDIR"] = sb.root().string();
  reg.on("GET", "/api/signing-key", Reply::json(200, key.signing_key_body()));
  auto pkg = testsupport::sign_package(key, "acme", "tool", "1.0.0");
  const Json src = {{"tarball", "/src/s.tgz"}};
  auto build_plan = [](Json source, std::string vouch) {
    return Json{{"status", "needs_build"}, {"source", source}, {"recipe", {"true"}}, {"vouch_url", vouch}};
  };
  struct Verb {
    std::string what;
    std::function<testsupport::RunResult(const std::string& path)> run;
  };
  const std::vector<Verb> verbs = {
      {"pkg install: tarball",
       [&](const std::string& path) {
         Json entry = pkg.entry();
         entry["tarball"] = path;
         reg.on("POST", "/api/packages/resolve", Reply::json(200, {{"resolved", {entry}}}));
         return sb.run_here({"pkg", "install", "acme/tool", "--json"});
       }},
      {"pkg build: source.tarball",
       [&](const std::string& path) {
         reg.on("GET", "/api/packages/o/s/1.0.0/build-plan", Reply::json(200, build_plan({{"tarball", path}}, "/v")));
         return sb.run_here({"pkg", "build", "o/s@1.0.0", "--run", "--json"});
       }},
      {"pkg build: vouch_url",
       [&](const std::string& path) {
         reg.on("GET", "/api/packages/o/s/1.0.0/build-plan", Reply::json(200, build_plan(src, path)));
         return sb.run_here({"pkg", "build", "o/s@1.0.0", "--run", "--json"});
       }},
      {"release download: download_url",
       [&](const std::string& path) {
         reg.on("GET", "/api/packages/alice/tool/1.0.0/assets",
                Reply::json(200, {{"assets", {{{"filename", "a.bin"}, {"download_url", path}}}}}));
         return sb.run_here({"release", "download", "alice/tool", "1.0.0", "--json"});
       }},
  };
  const std::string off_origin = "//evil.example/dl/x";
  const std::string with_nul("/dl/x\0y", 7);
  for (const auto& v : verbs) {
    SCOPED_TRACE(v.what);
    auto refused = v.run(off_origin);
    auto nul = v.run(with_nul);
    EXPECT_EQ(nul.status, refused.status) << nul.err;
    // The refusal shows the NUL, rather than stopping at it.
    EXPECT_EQ(masked(outcome(nul), "/dl/x\\0y"), masked(outcome(refused), off_origin));
  }
  for (const auto& r : reg.requests()) EXPECT_EQ(r.target.rfind("/dl/", 0), std::string::npos) << r.target;
  EXPECT_TRUE(reg.unexpected().empty());
}

}  // namespace
