// `release download` and `release verify`: selection, digests reported
// exactly, files written below --out only, and the endings of each verb.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "core/integrity.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"
#include "util/text.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::slurp;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// The asset listing for alice/tool 1.0.0; every test here starts by fetching it.
const std::string k_listing = "/api/packages/alice/tool/1.0.0/assets";

// Listing digests are the lowercase hex sha256 from core::integrity; tests use them both bare and
// with a "sha256-" prefix.
std::string hex_of(const std::string& bytes) {
  return core::integrity::sha256_hex(bytes);
}

// A null sha leaves the sha256 key out of the listing entry, which verify then reports as expected
// "".
Json asset(const std::string& name, const std::string& url, Json sha, const char* platform = "linux",
           const char* arch = "x64") {
  Json a = {{"filename", name}, {"platform", platform}, {"arch", arch}, {"download_url", url}};
  if (!sha.is_null()) a["sha256"] = sha;
  return a;
}

// Request targets in the order they were sent, the listing included, so tests can check both what
// was fetched and in what order.
std::vector<std::string> targets(const FakeRegistry& reg) {
  std::vector<std::string> out;
  for (const auto& r : reg.requests()) out.push_back(r.target);
  return out;
}

// Every regular file below `dir`, relative, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  // A folder that is missing gives an empty list, which lets this check "nothing written".
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each run uses work as its current folder, so --out paths and the default output resolve inside
// it.
struct ReleaseDownload : testsupport::RegistryTest {
  testsupport::TempDir work;
  testsupport::RunResult release(Args args) {
    args.insert(args.begin(), "release");
    args.push_back("--json");
    return sb.run_here(args, "", work.path());
  }
  void serve(const std::string& path, const std::string& bytes) {
    reg.on("GET", path, Reply::text(200, bytes, "application/octet-stream"));
  }
};

TEST_F(ReleaseDownload, WritesEveryAssetAndReportsItsDigest) {
  // big is 3 << 20 = 3,145,728 bytes, and lib holds NUL bytes, so the written output has to be
  // byte-exact and not just text.
  const std::string tool = "#!/bin/sh\necho tool\n", big(3 << 20, 'z'), lib = std::string("\0\1\2", 3);
  serve("/dl/tool", tool);
  serve("/dl/big", big);
  serve("/dl/lib", lib);
  serve("/dl/unnamed", "u");
  reg.on("GET", "/dl/gone", Reply::json(404, {{"error", "gone"}}));
  // The listing covers six cases: tool with a prefixed digest that matches, big with a bare digest
  // that matches, lib with a wrong digest, upper with the right digest in capitals (counted as a
  // mismatch), gone behind a 404, and an entry with only a download_url. That last one is written
  // as "asset" with platform and arch "any".
  Json listing = {{"assets",
                   {asset("tool", "/dl/tool", "sha256-" + hex_of(tool)),
                    asset("bin/big.bin", "/dl/big", hex_of(big), "any", "universal"),
                    asset("lib.so", "/dl/lib", "sha256-" + core::integrity::sha256_hex("other")),
                    asset("upper", "/dl/tool", "sha256-" + util::to_upper(hex_of(tool))),
                    asset("gone", "/dl/gone", "sha256-x"),
                    {{"download_url", "/dl/unnamed"}}}},
                  {"hints", {{{"code", "LISTING_HINT"}, {"message", "from the listing"}}}}};
  reg.on("GET", k_listing, Reply::json(200, listing));

  auto r = release({"download", "alice/tool", "1.0.0", "--out", "dist/v1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A written asset reports its path and integrity_ok, while a failed fetch reports ok false and
  // http_status and has no path. sha256 and download_url never appear in the results.
  Json want_assets = {
      {{"filename", "tool"}, {"platform", "linux"}, {"arch", "x64"}, {"path", "dist/v1/tool"}, {"integrity_ok", true}},
      {{"filename", "bin/big.bin"},
       {"platform", "any"},
       {"arch", "universal"},
       {"path", "dist/v1/bin/big.bin"},
       {"integrity_ok", true}},
      {{"filename", "lib.so"},
       {"platform", "linux"},
       {"arch", "x64"},
       {"path", "dist/v1/lib.so"},
       {"integrity_ok", false}},
      {{"filename", "upper"},
       {"platform", "linux"},
       {"arch", "x64"},
       {"path", "dist/v1/upper"},
       {"integrity_ok", false}},
      {{"filename", "gone"}, {"platform", "linux"}, {"arch", "x64"}, {"ok", false}, {"http_status", 404}},
      {{"filename", "asset"}, {"platform", "any"}, {"arch", "any"}, {"path", "dist/v1/asset"}, {"integrity_ok", false}},
  };
  Json out = r.out_json();
  EXPECT_EQ(out["status"], "ok");
  EXPECT_EQ(out["data"], Json({{"reference", "alice/tool"}, {"version", "1.0.0"}, {"assets", want_assets}}));
  EXPECT_EQ(out["hints"][0]["code"], "LISTING_HINT");
  // Assets are fetched in listing order, one GET each, so /dl/tool is fetched twice (for tool and
  // for upper).
  EXPECT_EQ(targets(reg), (std::vector<std::string>{k_listing, "/dl/tool", "/dl/big", "/dl/lib", "/dl/tool", "/dl/gone",
                                                    "/dl/unnamed"}));
  // Files whose digest failed are written too; nothing is written for a failed fetch.
  fs::path dist = work.path() / "dist/v1";
  // The parent folder bin/ is created for bin/big.bin, and mismatched assets are kept on disk.
  EXPECT_EQ(tree(dist), (std::vector<std::string>{"asset", "bin/big.bin", "lib.so", "tool", "upper"}));
  EXPECT_EQ(slurp(dist / "tool"), tool);
  EXPECT_EQ(slurp(dist / "bin/big.bin"), big);
  EXPECT_EQ(slurp(dist / "lib.so"), lib);
  // Even the shell script is written without the owner's execute bit.
  EXPECT_EQ(fs::status(dist / "tool").permissions() & fs::perms::owner_exec, fs::perms::none);

  // The default output folder is the current one; a later same-named asset replaces the earlier.
  reg.reset();
  reg.on("GET", k_listing,
         Reply::json(200, {{"assets", {asset("t", "/dl/1", hex_of("one")), asset("t", "/dl/2", hex_of("two"))}}}));
  reg.on("GET", "/dl/1", Reply::text(200, "one"));
  reg.on("GET", "/dl/2", Reply::text(200, "two"));
  auto again = release({"download", "alice/tool", "1.0.0"});
  ASSERT_EQ(again.status, 0) << again.err;
  // With no --out, paths start with "./"; both same-named assets are still reported.
  EXPECT_EQ(again.out_json()["data"]["assets"][1]["path"], "./t");
  EXPECT_EQ(again.out_json()["data"]["assets"].size(), 2u);
  // The second asset named t overwrites the first on disk.
  EXPECT_EQ(slurp(work.path() / "t"), "two");
}

// The computed digest always carries the "sha256-" prefix, while expected echoes the listing's own
// form; b's bare hex still counts as a match.
TEST_F(ReleaseDownload, VerifyReportsDigestsWritesNothingAndFailsOnAnyMismatch) {
  const std::string a = "alpha", b = "beta";
  reg.on("GET", k_listing,
         Reply::json(200, {{"assets", {asset("a", "/dl/a", "sha256-" + hex_of(a)), asset("b", "/dl/b", hex_of(b))}}}));
  reg.on("GET", "/dl/a", Reply::text(200, a));
  reg.on("GET", "/dl/b", Reply::text(200, b));
  auto ok = release({"verify", "alice/tool", "1.0.0"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out_json()["data"]["assets"], Json({{{"filename", "a"},
                                                    {"platform", "linux"},
                                                    {"arch", "x64"},
                                                    {"integrity_ok", true},
                                                    {"expected", "sha256-" + hex_of(a)},
                                                    {"computed", "sha256-" + hex_of(a)}},
                                                   {{"filename", "b"},
                                                    {"platform", "linux"},
                                                    {"arch", "x64"},
                                                    {"integrity_ok", true},
                                                    {"expected", hex_of(b)},
                                                    {"computed", "sha256-" + hex_of(b)}}}));

  struct Case {
    Json asset;
    Json result_tail;  // what follows filename/platform/arch
  };
  // A missing sha, a non-string sha (42, reported as expected ""), a wrong digest and a 404 fetch
  // each fail the whole verify with exit 1. The envelope then goes to stderr with the single
  // INTEGRITY_MISMATCH hint, while the good asset b still reports true.
  std::vector<Case> cases = {
      {asset("a", "/dl/a", nullptr), {{"integrity_ok", false}, {"expected", ""}, {"computed", "sha256-" + hex_of(a)}}},
      {asset("a", "/dl/a", 42), {{"integrity_ok", false}, {"expected", ""}, {"computed", "sha256-" + hex_of(a)}}},
      {asset("a", "/dl/a", "sha256-" + hex_of(b)),
       {{"integrity_ok", false}, {"expected", "sha256-" + hex_of(b)}, {"computed", "sha256-" + hex_of(a)}}},
      {asset("m", "/dl/missing", "x"), {{"ok", false}, {"http_status", 404}}},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("GET", k_listing, Reply::json(200, {{"assets", {asset("b", "/dl/b", hex_of(b)), c.asset}}}));
    reg.on("GET", "/dl/a", Reply::text(200, a));
    reg.on("GET", "/dl/b", Reply::text(200, b));
    reg.on("GET", "/dl/missing", Reply::json(404, {{"error", "gone"}}));
    auto r = release({"verify", "alice/tool", "1.0.0"});
    EXPECT_EQ(r.status, 1) << c.asset.dump();
    EXPECT_EQ(r.out, "");
    Json err = r.err_json();
    EXPECT_EQ(err["status"], "error");
    EXPECT_EQ(err["hints"], Json::array({{{"level", "error"},
                                          {"code", "INTEGRITY_MISMATCH"},
                                          {"message", "one or more assets failed sha256 verification"}}}));
    // The expected result is the filename, platform and arch, followed by the case's own tail
    // fields.
    Json second = {{"filename", c.asset["filename"]}, {"platform", "linux"}, {"arch", "x64"}};
    second.update(c.result_tail);
    EXPECT_EQ(err["data"]["assets"][1], second);
    EXPECT_EQ(err["data"]["assets"][0]["integrity_ok"], true);
  }
  // verify never wrote anything into the working folder, not even an empty directory.
  EXPECT_TRUE(tree(work.path()).empty());
  EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST_F(ReleaseDownload, FiltersAndTheNoAssetsEnding) {
  // The full URL, the scheme-less "//" URL and the empty URL are left out of the expected fetches
  // of every case below.
  Json listing = {
      {"assets",
       {asset("lx", "/dl/lx", "x", "linux", "x64"), asset("la", "/dl/la", "x", "linux", "arm64"),
        asset("mu", "/dl/mu", "x", "macos", "universal"), asset("aa", "/dl/aa", "x", "any", "any"),
        asset("foreign", "https://evil.example/x", "x", "any", "any"),
        asset("scheme-less", "//evil.example/x", "x", "any", "any"), asset("empty", "", "x", "any", "any")}}};
  struct Case {
    Args flags;
    std::vector<std::string> fetched;
  };
  // With no filter, all four assets on the registry's own paths are fetched. "Darwin" selects the
  // macos asset. Assets marked any are kept under every filter shown.
  std::vector<Case> cases = {
      {{}, {"/dl/lx", "/dl/la", "/dl/mu", "/dl/aa"}},
      {{"--platform", "Darwin"}, {"/dl/mu", "/dl/aa"}},
      {{"--platform", "linux", "--arch", "x64"}, {"/dl/lx", "/dl/aa"}},
      {{"--arch", "AMD64"}, {"/dl/mu", "/dl/aa"}},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("GET", k_listing, Reply::json(200, listing));
    for (const char* p : {"/dl/lx", "/dl/la", "/dl/mu", "/dl/aa"}) reg.on("GET", p, Reply::text(200, "x"));
    Args args{"verify", "alice/tool", "1.0.0"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // Only the fetches are checked here, so the exit status is not looked at.
    release(args);
    std::vector<std::string> want{k_listing};
    want.insert(want.end(), c.fetched.begin(), c.fetched.end());
    EXPECT_EQ(targets(reg), want) << testing::PrintToString(c.flags);
  }

  // The action line appears only when --platform was given. The listing's own hints are not passed
  // on in this ending.
  auto no_assets = [](std::optional<std::string> action) {
    Json hint = {{"level", "warn"}, {"code", "NO_ASSETS"}, {"message", "no matching release assets found"}};
    if (action) hint["action"] = *action;
    return Json{{"status", "unavailable"},
                {"data", {{"reference", "alice/tool"}, {"version", "1.0.0"}}},
                {"hints", Json::array({hint})}};
  };
  struct Ending {
    Json listing;
    Args flags;
    int status;
    Json out;  // null: an error on stderr
    std::string error;
  };
  // With an empty listing, linux-x64 still ends in NO_ASSETS. With the full listing, the same flag
  // is an exit-1 usage error. An assets value that is not an array ("none") selects nothing, and
  // neither does a listing whose only asset points off the registry.
  std::vector<Ending> endings = {
      // Assets stored as "any" suit every platform, so only a listing without them selects nothing.
      {{{"assets", {asset("lx", "/dl/lx", "x", "linux", "x64"), asset("mu", "/dl/mu", "x", "macos", "universal")}}},
       {"--platform", "windows"},
       0,
       no_assets("no asset for platform 'windows'; try without --platform to see all"),
       ""},
      {{{"assets", Json::array()}},
       {"--platform", "linux-x64"},
       0,
       no_assets("no asset for platform 'linux-x64'; try without --platform to see all"),
       ""},
      {{{"assets", "none"}, {"hints", {{{"code", "X"}, {"message", "m"}}}}}, {}, 0, no_assets(std::nullopt), ""},
      {{{"assets", {asset("f", "//evil.example/x", "x")}}}, {}, 0, no_assets(std::nullopt), ""},
      {listing,
       {"--platform", "linux-x64"},
       1,
       nullptr,
       "'linux-x64' names an arch (x64) but this flag sets only the platform axis: pass --platform linux and set "
       "the arch separately"},
  };
  for (const auto& e : endings) {
    for (const char* verb : {"download", "verify"}) {
      reg.reset();
      reg.on("GET", k_listing, Reply::json(200, e.listing));
      Args args{verb, "alice/tool", "1.0.0"};
      args.insert(args.end(), e.flags.begin(), e.flags.end());
      auto r = release(args);
      EXPECT_EQ(r.status, e.status) << verb << e.listing.dump();
      // A null expected output means the ending is an error read from stderr instead of stdout.
      if (e.out.is_null()) {
        EXPECT_EQ(r.err_json()["data"]["error"], e.error);
      } else
        EXPECT_EQ(r.out_json(), e.out) << verb;
      // In every ending, for both verbs, only the listing is requested.
      EXPECT_EQ(targets(reg), std::vector<std::string>{k_listing});
    }
  }

  // A refused listing is an error, never "unavailable".
  reg.reset();
  // A 404 on the listing itself exits 1 with the status in data, and nothing is written.
  reg.on("GET", k_listing, Reply::json(404, {{"error", "no such version"}}));
  auto r = release({"download", "alice/tool", "1.0.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["http_status"], 404);
  EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST_F(ReleaseDownload, UnsafeFileNamesAreRefusedBeforeAnyFetch) {
  testsupport::TempDir outside;
  fs::create_directories(work.path() / "out");
  // out/escape is a link to a folder outside work, used after the name loop.
  fs::create_directory_symlink(outside.path(), work.path() / "out" / "escape");
  // The names tried are a parent climb, an absolute path, a nested climb, an empty name, ".",
  // "..", an embedded NUL and a leading '~'. Each is refused even though the good asset "fine"
  // comes first.
  for (std::string name : {std::string("../x"), std::string("/tmp/abs"), std::string("a/../../x"), std::string(""),
                           std::string("."), std::string(".."), std::string("a\0b", 3), std::string("~x")}) {
    reg.reset();
    // No /dl route is registered; allow_unexpected() lets any stray fetch be recorded so that
    // targets() below catches it.
    reg.allow_unexpected();
    reg.on("GET", k_listing,
           Reply::json(200, {{"assets", {asset("fine", "/dl/fine", "x"), asset(name, "/dl/evil", "x")}}}));
    auto r = release({"download", "alice/tool", "1.0.0", "--out", "out/sub"});
    EXPECT_EQ(r.status, 1) << name;
    // The name is quoted through Json::dump, so a NUL appears escaped in the message.
    EXPECT_EQ(r.err_json()["data"]["error"], "refusing to write release asset " + Json(name).dump() +
                                                 ": its file name is not a relative path inside the output folder");
    EXPECT_EQ(targets(reg), std::vector<std::string>{k_listing}) << name;
  }
  // A folder already on disk that leads outside is not followed.
  reg.reset();
  reg.allow_unexpected();
  // escape/tool names a path inside out, but it leads through the existing link to outside.
  reg.on("GET", k_listing, Reply::json(200, {{"assets", {asset("escape/tool", "/dl/tool", "x")}}}));
  auto r = release({"download", "alice/tool", "1.0.0", "--out", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err_json()["data"]["error"].get<std::string>().find("refusing to write release asset \"escape/tool\": "),
            std::string::npos);
  EXPECT_EQ(targets(reg), std::vector<std::string>{k_listing});
  // Nothing landed in the link's target, and no regular file appeared anywhere under work.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_TRUE(tree(work.path()).empty());
  // verify writes nothing, so it reports such names without refusing them.
  reg.reset();
  // The same climbing name that download refuses is fetched and checked normally by verify.
  reg.on("GET", k_listing, Reply::json(200, {{"assets", {asset("../x", "/dl/x", hex_of("x"))}}}));
  reg.on("GET", "/dl/x", Reply::text(200, "x"));
  auto v = release({"verify", "alice/tool", "1.0.0"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out_json()["data"]["assets"][0]["filename"], "../x");
}

}  // namespace
