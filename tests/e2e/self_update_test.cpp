// self-update run as a user would, on a copy of the built binary placed in a
// temporary folder, against a fake registry that publishes a "new" build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cli_runner.hpp"
#include "core/integrity.hpp"
#include "fake_registry.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::RunResult;
using testsupport::Sandbox;
namespace fs = std::filesystem;

using testsupport::slurp;

namespace {

// Releases of the CLI's own page on the registry.
const std::string k_releases = "/api/pages/vorn/vorn-wiki-cli/releases";
// A shell script, so after an update the test can run the new file and see this output.
const std::string k_new_build = "#!/bin/sh\necho new build \"$@\"\n";

// Keeps versions in the given order, so tests can show the newest is picked by value and not by
// position.
Json releases(std::initializer_list<const char*> versions) {
  Json list = Json::array();
  for (const char* v : versions) list.push_back({{"version", v}, {"name", std::string("v") + v}});
  return {{"releases", list}};
}

// The caller must pass the version already encoded; it is inserted as is.
std::string assets_route(const std::string& encoded_version) {
  return "/api/packages/vorn/vorn-wiki-cli/" + encoded_version + "/assets";
}

// Updates a copy of the built binary placed in the sandbox, so the real build output is never
// replaced. `original` holds its bytes for the untouched checks.
struct SelfUpdate : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  fs::path exe;
  std::string original;

  void SetUp() override {
    sb.registry(reg.url());
    // Lets tests check that every request carries this bearer token.
    sb.env["VORN_REZO_TOKEN"] = "tok-123";
    exe = sb.root() / "install" / "vorn-rezo";
    fs::create_directories(exe.parent_path());
    fs::copy_file(VORN_BINARY, exe);
    original = slurp(exe);
  }

  // Runs the copy itself, so self-update targets that path, with a minimal environment. Each
  // sb.env entry, including the token from SetUp, overrides these defaults.
  RunResult run(std::vector<std::string> args = {"self-update", "--json"}) const {
    std::map<std::string, std::string> e = {{"HOME", sb.home().string()},
                                            {"XDG_CONFIG_HOME", sb.config_home().string()},
                                            {"PATH", "/usr/bin:/bin"},
                                            {"VORN_REZO_NO_TELEMETRY", "1"}};
    for (const auto& [k, v] : sb.env) e[k] = v;
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_process(argv, e, "", sb.root());
  }

  // The registry publishes `version` with one linux/x64 asset.
  void publish(const std::string& version, const Json& asset) {
    // Lists "1.0.9" beside `version`; the version is put into the assets path unencoded.
    reg.on("GET", k_releases, Reply::json(200, releases({"1.0.9", version.c_str()})));
    reg.on("GET", assets_route(version), Reply::json(200, {{"assets", Json::array({asset})}}));
  }

  void expect_untouched() const {
    EXPECT_EQ(slurp(exe), original);
    // symlink_status also catches a dangling ".new" link, which plain exists() would miss.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(exe.string() + ".new"))));
    expect_alone();
  }

  // No temporary of any name is left beside the executable.
  void expect_alone() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(exe.parent_path())) names.push_back(e.path().filename().string());
    // The folder must hold only the executable: no temporary under any name.
    EXPECT_EQ(names, std::vector<std::string>{"vorn-rezo"});
  }
};

// Without a digest the asset has no "sha256" key at all.
Json linux_asset(const std::string& url, std::optional<std::string> sha) {
  Json a = {{"platform", "linux"}, {"arch", "x64"}, {"download_url", url}};
  if (sha) a["sha256"] = *sha;
  return a;
}

TEST_F(SelfUpdate, ReplacesTheRunningBinaryWithTheVerifiedNewestBuild) {
  // Versions compare numerically: 1.0.70 is above 1.0.9, and 1.1.0 beats both, as well as the
  // running 1.0.69.
  reg.on("GET", k_releases, Reply::json(200, releases({"1.0.70", "1.1.0", "1.0.9"})));
  Json assets = Json::array();
  // The arm64 asset comes first and must be skipped for linux/x64.
  assets.push_back({{"platform", "linux"}, {"arch", "arm64"}, {"download_url", "/dl/arm"}});
  assets.push_back(linux_asset("/dl/vorn-wiki-linux-x64", core::integrity::sha256_bytes(k_new_build)));
  reg.on("GET", assets_route("1.1.0"), Reply::json(200, {{"assets", assets}}));
  reg.on("GET", "/dl/vorn-wiki-linux-x64", Reply::text(200, k_new_build, "application/octet-stream"));

  auto r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["status"], "ok");
  Json expected = {
      {"updated", true}, {"from", "1.0.69"}, {"to", "1.1.0"}, {"platform", "linux-x64"}, {"path", exe.string()}};
  EXPECT_EQ(env["data"], expected);
  EXPECT_EQ(env["hints"][0]["code"], "UPDATED");
  EXPECT_EQ(env["hints"][0]["level"], "info");
  EXPECT_EQ(env["hints"][0]["message"], "updated 1.0.69 -> 1.1.0");

  EXPECT_EQ(slurp(exe), k_new_build);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // The 07777 mask keeps setuid, setgid and sticky bits in the comparison, so exactly 0755 is
  // required.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(exe.parent_path() / "vorn-rezo.new"));
  expect_alone();
  // Running with an empty environment shows the new file really is the executed script.
  auto again = testsupport::run_process({exe.string(), "hi"}, {}, "", sb.root());
  EXPECT_EQ(again.out, "new build hi\n");

  auto reqs = reg.requests();
  // Releases, assets and download, each authenticated and tagged with the platform.
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& q : reqs) {
    EXPECT_EQ(q.header("authorization"), "Bearer tok-123") << q.target;
    EXPECT_EQ(q.header("x-vorn-platform"), "linux-x64") << q.target;
  }
}

TEST_F(SelfUpdate, DigestIsCheckedBeforeAnythingIsWritten) {
  // Drops the 7-character "sha256-" prefix, leaving bare hex.
  const std::string hex = core::integrity::sha256_bytes(k_new_build).substr(7);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<std::string> sha;
    bool ok;
  };
  // The digest may be prefixed or bare, and an absent one skips the check. Upper-case hex fails,
  // so the comparison does not fold case.
  const Case cases[] = {
      {"sha256-" + hex, true},       {hex, true}, {std::nullopt, true}, {"sha256-" + upper, false},
      {std::string(64, '0'), false}, {"", false},
  };
  for (const auto& c : cases) {
    // A fresh server per case keeps routes and requests apart. The binary is recopied because a
    // passing case replaced it.
    FakeRegistry server;
    sb.registry(server.url());
    fs::copy_file(VORN_BINARY, exe, fs::copy_options::overwrite_existing);
    server.on("GET", k_releases, Reply::json(200, releases({"2.0.0"})));
    server.on("GET", assets_route("2.0.0"), Reply::json(200, {{"assets", Json::array({linux_asset("/dl/x", c.sha)})}}));
    server.on("GET", "/dl/x", Reply::text(200, k_new_build, "application/octet-stream"));
    auto r = run();
    std::string label = c.sha.value_or("(none)");
    if (c.ok) {
      EXPECT_EQ(r.status, 0) << label << r.err;
      EXPECT_EQ(slurp(exe), k_new_build) << label;
    } else {
      EXPECT_EQ(r.status, 1) << label;
      EXPECT_EQ(r.out, "") << label;
      // The message repeats the expected digest as published and the actual one with its prefix.
      EXPECT_EQ(r.err_json()["data"]["error"],
                "integrity check failed for the downloaded binary: expected " + *c.sha + ", got sha256-" + hex)
          << label;
      expect_untouched();
    }
  }
}

// A latest version not above 1.0.69 gives up_to_date with only the releases request made. Build
// metadata or a prerelease tag of 1.0.69 does not count as newer.
TEST_F(SelfUpdate, NotNewerIsUpToDate) {
  struct Case {
    Json body;
    const char* latest;
  };
  const Case cases[] = {
      {releases({"1.0.69"}), "1.0.69"},
      {releases({"1.0.5", "0.9.0"}), "1.0.5"},
      {releases({"1.0.69+rebuild", "1.0.69-rc.1"}), "1.0.69+rebuild"},
  };
  for (const auto& c : cases) {
    FakeRegistry server;
    sb.registry(server.url());
    server.on("GET", k_releases, Reply::json(200, c.body));
    auto r = run();
    ASSERT_EQ(r.status, 0) << c.latest << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["status"], "ok");
    EXPECT_EQ(env["data"], Json({{"current", "1.0.69"}, {"latest", c.latest}, {"up_to_date", true}}));
    EXPECT_EQ(env["hints"][0]["code"], "UP_TO_DATE");
    EXPECT_EQ(env["hints"][0]["message"], "already on the latest version (1.0.69)");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // The binary is never recopied in this test, so one check covers all cases.
  expect_untouched();
}

// A missing page, an empty or versionless list, no list at all, or a failing assets fetch (404 or
// 500) all read as "not published". They exit 0 with nothing on stderr.
TEST_F(SelfUpdate, MissingPageReleasesOrAssetsAreNotPublished) {
  struct Case {
    const char* what;
    Reply releases_reply;
    std::optional<Reply> assets_reply;
  };
  const Case cases[] = {
      {"releases 404", Reply::json(404, {{"error", "no page"}}), std::nullopt},
      {"empty list", Reply::json(200, {{"releases", Json::array()}}), std::nullopt},
      {"no version texts", Reply::json(200, Json::parse(R"({"releases":[{"version":3},{"tag":"v2"}]})")), std::nullopt},
      {"no list", Reply::json(200, Json::object()), std::nullopt},
      {"assets 404", Reply::json(200, releases({"1.2.0"})), Reply::json(404, {{"error", "x"}})},
      {"assets 500", Reply::json(200, releases({"1.2.0"})), Reply::text(500, "boom")},
  };
  for (const auto& c : cases) {
    FakeRegistry server;
    sb.registry(server.url());
    server.on("GET", k_releases, c.releases_reply);
    // Only the two asset cases register the assets route.
    if (c.assets_reply) server.on("GET", assets_route("1.2.0"), *c.assets_reply);
    auto r = run();
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    auto env = r.out_json();
    EXPECT_EQ(env["status"], "unavailable") << c.what;
    EXPECT_EQ(env["data"], Json({{"page", "vorn/vorn-wiki-cli"}, {"platform", "linux-x64"}})) << c.what;
    ASSERT_EQ(env["hints"].size(), 1u) << c.what;
    EXPECT_EQ(env["hints"][0]["code"], "NOT_PUBLISHED_YET");
    EXPECT_EQ(env["hints"][0]["level"], "warn");
    EXPECT_EQ(env["hints"][0]["message"], "the CLI is not published to the wiki with release binaries yet");
    EXPECT_EQ(env["hints"][0]["action"], "install from source for now");
    // rfind with position 0 is a prefix test.
    EXPECT_EQ(env["hints"][0]["cmd"].get<std::string>().rfind("vorn-wiki ", 0), 0u);
  }
  expect_untouched();
}

// Unlike a 404, any other releases failure exits 1 with the HTTP status and body in the error
// data.
TEST_F(SelfUpdate, ReleasesErrorOtherThan404IsAnHttpError) {
  reg.on("GET", k_releases, Reply::json(503, {{"error", "down"}}));
  auto r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto env = r.err_json();
  EXPECT_EQ(env["data"]["http_status"], 503);
  EXPECT_EQ(env["data"]["response"]["error"], "down");
}

// No matching asset, or a matching one without a non-empty text download_url, gives
// NO_PLATFORM_BUILD. Only two requests are made, with no download.
TEST_F(SelfUpdate, NoUsableAssetIsNoPlatformBuild) {
  struct Case {
    const char* what;
    Json assets;
  };
  const Case cases[] = {
      {"other platforms", Json::parse(R"([{"platform":"linux","arch":"arm64","download_url":"/dl/a"},
                                          {"platform":"windows","arch":"x64","download_url":"/dl/w"}])")},
      {"no assets", Json::array()},
      // A chosen asset without a download path must not fetch the
      // registry's root and install it as the binary.
      {"no download_url", Json::parse(R"([{"platform":"linux","arch":"x64"}])")},
      {"non-text download_url", Json::parse(R"([{"platform":"linux","arch":"x64","download_url":7}])")},
      {"empty download_url", Json::parse(R"([{"platform":"linux","arch":"x64","download_url":""}])")},
  };
  for (const auto& c : cases) {
    FakeRegistry server;
    sb.registry(server.url());
    server.on("GET", k_releases, Reply::json(200, releases({"1.1.0"})));
    server.on("GET", assets_route("1.1.0"), Reply::json(200, {{"assets", c.assets}}));
    auto r = run();
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["status"], "unavailable") << c.what;
    EXPECT_EQ(env["data"], Json({{"current", "1.0.69"}, {"latest", "1.1.0"}, {"platform", "linux-x64"}})) << c.what;
    ASSERT_EQ(env["hints"].size(), 1u);
    auto h = env["hints"][0];
    EXPECT_EQ(h["code"], "NO_PLATFORM_BUILD");
    EXPECT_EQ(h["level"], "warn");
    EXPECT_EQ(h["message"], "v1.1.0 has no prebuilt binary for linux-x64 (linux/x64) yet");
    EXPECT_EQ(h["action"], "build from source and contribute the binary back with `vorn-wiki release upload`");
    // The suggested upload command is built from page, version, platform and architecture.
    EXPECT_EQ(h["cmd"], "vorn-wiki release upload vorn/vorn-wiki-cli 1.1.0 ./vorn-wiki --platform linux --arch x64");
    EXPECT_EQ(server.requests().size(), 2u) << c.what;
  }
  expect_untouched();
}

// When there is no linux/x64 asset, a "universal" or "any" arch on linux, or an "any" platform
// without an arch, is downloaded.
TEST_F(SelfUpdate, FallbackAssetsAreTakenWhenNoExactMatch) {
  struct Case {
    Json assets;
    const char* chosen;
  };
  const Case cases[] = {
      {Json::parse(R"([{"platform":"windows","arch":"x64","download_url":"/w"},
                       {"platform":"linux","arch":"universal","download_url":"/u"}])"),
       "/u"},
      {Json::parse(R"([{"platform":"any","arch":"arm64","download_url":"/any"},
                       {"platform":"linux","arch":"any","download_url":"/linux-any"}])"),
       "/linux-any"},
      {Json::parse(R"([{"platform":"any","download_url":"/any"}])"), "/any"},
  };
  for (const auto& c : cases) {
    FakeRegistry server;
    sb.registry(server.url());
    server.on("GET", k_releases, Reply::json(200, releases({"1.1.0"})));
    server.on("GET", assets_route("1.1.0"), Reply::json(200, {{"assets", c.assets}}));
    server.on("GET", c.chosen, Reply::text(200, k_new_build, "application/octet-stream"));
    // Restores the original binary replaced by the previous case.
    fs::copy_file(VORN_BINARY, exe, fs::copy_options::overwrite_existing);
    auto r = run();
    EXPECT_EQ(r.status, 0) << c.chosen << r.err;
    EXPECT_EQ(slurp(exe), k_new_build) << c.chosen;
  }
}

TEST_F(SelfUpdate, VersionIsEncodedAsOnePathSegment) {
  // Not a semantic version: ordered as text, above "1.0.69".
  reg.on("GET", k_releases, Reply::json(200, releases({"2.0 beta/1"})));
  // Space and slash are encoded, so the version stays a single segment.
  reg.on("GET", assets_route("2.0%20beta%2F1"),
         Reply::json(200, {{"assets", Json::array({linux_asset("/dl/b", std::nullopt)})}}));
  reg.on("GET", "/dl/b", Reply::text(200, k_new_build, "application/octet-stream"));
  auto r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["to"], "2.0 beta/1");
  // The second request is the assets lookup.
  EXPECT_EQ(reg.requests().at(1).target, assets_route("2.0%20beta%2F1"));
}

TEST_F(SelfUpdate, DownloadPathOffTheRegistryIsRefused) {
  // A server on another loopback address; any fetch to it would show in its requests.
  FakeRegistry elsewhere("127.0.0.2");
  elsewhere.allow_unexpected();
  // Refused: an absolute URL to another host and a protocol-relative "//host". Also refused: a
  // path starting with "@", which joined onto the base URL would turn the base into user info, and
  // a relative path without a leading slash.
  const std::string hosts[] = {
      elsewhere.url() + "/bin",
      "@127.0.0.2:" + std::to_string(elsewhere.port()) + "/bin",
      "//127.0.0.2:" + std::to_string(elsewhere.port()) + "/bin",
      "dl/bin",
  };
  for (const auto& url : hosts) {
    FakeRegistry server;
    sb.registry(server.url());
    server.on("GET", k_releases, Reply::json(200, releases({"1.1.0"})));
    server.on("GET", assets_route("1.1.0"),
              Reply::json(200, {{"assets", Json::array({linux_asset(url, std::nullopt)})}}));
    auto r = run();
    EXPECT_EQ(r.status, 1) << url;
    EXPECT_EQ(r.err_json()["data"]["error"], "refusing to download the new binary from outside the registry: " + url);
    // Only releases and assets were fetched; the download never started.
    EXPECT_EQ(server.requests().size(), 2u) << url;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  expect_untouched();
}

TEST_F(SelfUpdate, FailedDownloadChangesNothing) {
  publish("1.1.0", linux_asset("/dl/missing", std::nullopt));
  reg.on("GET", "/dl/missing", Reply::json(404, {{"error", "gone"}}));
  auto r = run();
  EXPECT_EQ(r.status, 1);
  // A failed download leaves the binary and folder as they were.
  EXPECT_EQ(r.err_json()["data"]["error"], "download of the new binary returned HTTP 404");
  expect_untouched();
}

TEST_F(SelfUpdate, HumanModePrintsDataAndHintLine) {
  reg.on("GET", k_releases, Reply::json(200, releases({"1.0.69"})));
  // In human mode the data prints as plain JSON on stdout and the hint goes to stderr.
  auto r = run({"self-update"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["up_to_date"], true);
  EXPECT_NE(r.err.find("[UP_TO_DATE]: already on the latest version (1.0.69)"), std::string::npos) << r.err;
}

}  // namespace
