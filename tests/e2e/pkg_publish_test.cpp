// `pkg publish`: the streamed multipart upload (part order, names, file
// name, content types, compact manifest), the version probe and its
// refusal, the failure endings, the success report's hint order, and the
// private temporary folder that never outlives the command.
#include <gtest/gtest.h>

#include "core/integrity.hpp"
#include "registry_test.hpp"
#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

using testsupport::Reply;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// The starting manifest for every test. Its dependencies object is empty, so each test adds only
// the ranges it means to exercise. Its version 1.2.0 is what the tarball file name and the
// report's "version" are checked against.
Json base_manifest() {
  return Json::parse(R"({"slug": "tool", "version": "1.2.0", "type": "component",
    "description": "A tool that does something useful", "dependencies": {}})");
}

// The package directory and the temporary folder both sit under the sandbox root. SetUp points
// TMPDIR at tmp(), so tmp_is_empty() can show that the command left no temporary file behind,
// whether the run succeeded or failed.
struct PkgPublish : testsupport::RegistryTest {
  fs::path dir() const { return sb.root() / "pkg"; }
  fs::path tmp() const { return sb.root() / "tmp"; }
  void SetUp() override {
    RegistryTest::SetUp();
    fs::create_directories(dir());
    fs::create_directories(tmp());
    sb.env["TMPDIR"] = tmp().string();
    // Written for every test. This is why "./README.md" is among the uploaded tarball's members.
    put("README.md", "# Tool\n\nDoes things.\n");
  }
  // Creates the parent folders first, so a nested path such as "skills/a/SKILL.md" can be written
  // in one call.
  void put(const std::string& rel, const std::string& content) const {
    fs::create_directories((dir() / rel).parent_path());
    util::write_file_atomic(dir() / rel, content);
  }
  // The file is written with two-space indentation. The upload is still expected to carry the
  // compact dump, so the manifest part is not the file's bytes.
  void manifest(const Json& m) const { put("package.json", m.dump(2)); }
  // Always passes "--json" and runs in the package directory. A test's extra flags are appended
  // after the three fixed words.
  testsupport::RunResult publish(Args extra = {}) const {
    Args args{"pkg", "publish", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return sb.run_here(args, "", dir());
  }
  // Names of the tarball's members, from the uploaded bytes.
  std::vector<std::string> members(const std::string& tgz) const {
    // tar reads from a path, so the bytes are written to a file first. "tar tzf" lists gzip
    // members one per line. Trimming first keeps the trailing newline from producing an empty last
    // element.
    auto file = sb.root() / "uploaded.tgz";
    util::write_file_atomic(file, tgz);
    auto r = util::run_process({"tar", "tzf", file.string()});
    return util::split(util::trim(r.out), '\n');
  }
  bool tmp_is_empty() const { return fs::is_empty(tmp()); }
};

// Hint codes, leaving out the per-finding LINT hints unless asked.
std::vector<std::string> publish_codes(const Json& env, bool keep_lint = false) {
  std::vector<std::string> out;
  // A missing "hints" key yields an empty list instead of throwing, so an envelope without hints
  // compares equal to {}.
  for (const auto& h : env.value("hints", Json::array()))
    if (keep_lint || h["code"] != "LINT") out.push_back(h["code"]);
  return out;
}

TEST_F(PkgPublish, MultipartUploadAndReportOrder) {
  Json m = base_manifest();
  // Each range has its own outcome. " ^1.2.0 " is trimmed, as the STALE_RANGE message shows, and
  // it excludes the latest 2.0.0. "^2.0.0" admits 2.1.0. "*" and the number 3 get no manifest
  // lookup: only two manifest routes are scripted, and unexpected() must stay empty.
  m["dependencies"] = {{"acme/util", " ^1.2.0 "}, {"acme/fresh", "^2.0.0"}, {"acme/any", "*"}, {"acme/num", 3}};
  m["assets"] = Json::array({{{"platform", "linux"}}});
  m["discovery_triggers"] = Json::array({"find a tool"});
  manifest(m);
  // One skill sits under skills/ and one under dev-skills/. The tarball keeps only skills/a, and
  // neither dev-skills nor the screenshot is packed.
  put("skills/a/SKILL.md", "---\nname: a\ndescription: a skill for tests\n---\n");
  put("dev-skills/b/SKILL.md", "---\nname: b\ndescription: b\n---\n");
  put("screenshots/s.png", std::string(600, 's'));
  // A prose-lint script on PATH prints a JSON count of one warning.
  sb.stub("prose-lint", "#!/bin/sh\necho '{\"data\":{\"counts\":{\"warn\":1}}}'\n");

  // A 404 from the versions probe means nothing is published yet, so the probe raises no refusal
  // and the upload goes ahead.
  reg.on("GET", "/api/packages/tool/versions", Reply::json(404, {{"error", "none"}}));
  reg.on("GET", "/api/packages/acme/util/manifest", Reply::json(200, {{"version", "2.0.0"}}));
  reg.on("GET", "/api/packages/acme/fresh/manifest", Reply::json(200, {{"version", "2.1.0"}}));
  Json answer = {{"owner", "acme"},
                 {"url", "/acme/tool/"},
                 {"visibility", "public"},
                 {"hints", Json::array({{{"code", "SKILL_LAYOUT"}, {"message", "server layout"}}})}};
  reg.on("POST", "/api/packages/tool/publish", Reply::json(201, answer));

  // "--tag beta" becomes both a "tag" part and a "tag" key appended to the manifest. The two allow
  // flags each become a part holding "true".
  auto r = publish({"--skip-lint", "--tag", "beta", "--allow-fork", "--allow-secret", "-y"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(reg.unexpected().empty());

  // The stale-range lookups follow the upload.
  testsupport::Recorded up;
  // Takes the last POST. The dependency manifest lookups follow the upload, so the upload is not
  // the final request.
  for (const auto& q : reg.requests())
    if (q.method == "POST") up = q;
  EXPECT_EQ(up.header("Authorization"), "Bearer tok");
  EXPECT_EQ(up.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  // The part order is fixed. The manifest comes first as a plain field. The tarball follows as
  // slug-version.tgz with type application/gzip. Then come the three flag fields, none with a
  // content type.
  ASSERT_EQ(up.parts.size(), 5u);
  std::vector<std::string> names;
  for (const auto& p : up.parts) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"manifest", "tarball", "tag", "allow_fork", "allow_secret"}));
  Json sent = m;
  sent["tag"] = "beta";
  EXPECT_EQ(up.parts[0].content, sent.dump());  // compact, in file order, the override appended
  EXPECT_EQ(up.parts[0].filename, "");
  EXPECT_EQ(up.parts[0].content_type, "");
  EXPECT_EQ(up.parts[1].filename, "tool-1.2.0.tgz");
  EXPECT_EQ(up.parts[1].content_type, "application/gzip");
  EXPECT_EQ(up.parts[2].content, "beta");
  EXPECT_EQ(up.parts[3].content, "true");
  EXPECT_EQ(up.parts[4].content, "true");
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(up.parts[i].content_type, "");
  // Members carry a "./" prefix. dev-skills/b and screenshots/s.png are absent.
  EXPECT_EQ(members(up.parts[1].content),
            (std::vector<std::string>{"./README.md", "./package.json", "./skills/a/SKILL.md"}));

  auto env = r.out_json();
  // Comparing dumps also fixes the key order. "published" joins the server's owner with the slug.
  // sha256 is taken over the exact uploaded tarball bytes. "install" is null.
  EXPECT_EQ(env["data"].dump(), Json({{"published", "acme/tool"},
                                      {"version", "1.2.0"},
                                      {"sha256", core::integrity::sha256_bytes(up.parts[1].content)},
                                      {"visibility", "public"},
                                      {"url", "/acme/tool/"},
                                      {"install", nullptr}})
                                    .dump());
  // The full hint order is asserted. The server's own SKILL_LAYOUT hint falls between the local
  // hints, and PROSE_STYLE comes last. Per-finding LINT hints are filtered out.
  EXPECT_EQ(publish_codes(env), (std::vector<std::string>{"MEDIA_EXCLUDED", "STALE_RANGE", "OWNERSHIP_CONTEXT",
                                                          "RELEASE_ASSETS_NOT_UPLOADED", "PUBLISH_LAYERS",
                                                          "DISCOVER_TAB", "SKILL_LAYOUT", "PROSE_STYLE"}));
  for (const auto& h : env["hints"]) {
    if (h["code"] == "STALE_RANGE") {
      // Traced example: acme/util's ^1.2.0 cannot reach the latest 2.0.0, so it is stale.
      // acme/fresh's ^2.0.0 covers 2.1.0. So only one STALE_RANGE hint appears, and its exact text
      // must match.
      EXPECT_EQ(h["message"], "dependencies[acme/util] = ^1.2.0 excludes its current latest 2.0.0 -- one stale range "
                              "like this stalls every container's update sweep on a dependency conflict");
      EXPECT_EQ(h["action"], "widen or bump the range (e.g. ^2.0.0) before this publish becomes the fleet's problem");
    }
    if (h["code"] == "DISCOVER_TAB") {
      EXPECT_NE(h["message"].get<std::string>().find("Open /acme/tool/discover"), std::string::npos);
    }
    if (h["code"] == "RELEASE_ASSETS_NOT_UPLOADED") {
      EXPECT_EQ(h["cmd"], "vorn-wiki release upload acme/tool 1.2.0 <file> --platform <p>");
    }
    if (h["code"] == "SKILL_LAYOUT") {
      // The server's SKILL_LAYOUT hint comes back with counted data: one user skill, one dev skill
      // and none under publish.
      EXPECT_EQ(h["data"], Json({{"user", 1}, {"dev", 1}, {"publish", 0}}));
    }
  }
  // Even a successful upload leaves the temporary folder empty.
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(PkgPublish, VersionProbeDecidesRefusalAndHero) {
  struct Case {
    std::string manifest_version;
    std::optional<std::string> platform;
    Reply probe;
    bool published;
    bool hero_shipped;
  };
  // Builds a 200 reply listing published versions, each with an optional platform.
  auto versions = [](Json list) { return Reply::json(200, {{"versions", std::move(list)}}); };
  Json mixed =
      Json::array({{{"version", "1.2.0"}, {"platform", "linux"}}, {{"version", "2.0.0"}, {"platform", "Windows"}}});
  // Traced cases follow. 1.5.0 on linux passes, because linux 1.2.0 is older. 1.1.0 on "LINUX" is
  // refused by linux 1.2.0. 1.4.9 with no platform is refused by 1.5.0. An equal 1.5.0 on "any" is
  // not newer, so it publishes. An empty list or a 500 probe both publish and ship the hero.
  std::vector<Case> cases = {
      {"1.5.0", "linux", versions(mixed), true, false},
      {"1.5.0", std::nullopt, versions(mixed), true, false},
      {"1.1.0", "LINUX", versions(mixed), false, false},
      {"1.4.9", std::nullopt, versions(Json::array({{{"version", "1.5.0"}}})), false, false},
      {"1.5.0", std::nullopt, versions(Json::array({{{"version", "1.5.0"}, {"platform", "any"}}})), true, false},
      {"1.0.0", std::nullopt, versions(Json::array()), true, true},
      {"1.0.0", std::nullopt, Reply::json(500, {{"error", "x"}}), true, true},
  };
  // Written once. Every case's manifest points its hero at this file.
  put("docs/hero.png", "png");
  for (const auto& c : cases) {
    Json m = base_manifest();
    m["version"] = c.manifest_version;
    m["hero"] = {{"path", "./docs/hero.png"}};
    if (c.platform) m["platform"] = *c.platform;
    manifest(m);
    // The probe carries the --org value "my org" percent-encoded in its query. The published name
    // uses it as given.
    reg.on("GET", "/api/packages/tool/versions?org=my%20org", c.probe);
    reg.on("POST", "/api/packages/tool/publish", Reply::json(200, Json::object()));
    // The request count before the run. It lets a refusal be shown to send the probe and nothing
    // more.
    const auto before = reg.requests().size();
    auto r = publish({"--skip-lint", "--org", "my org"});
    const auto sent = reg.requests();
    SCOPED_TRACE(c.manifest_version + " " + c.platform.value_or("-"));
    if (!c.published) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(sent.size(), before + 1);  // the probe only
      // In the expected refusal the platform is lower-cased, or "any" when absent. The newest
      // blocking version is 1.2.0 for the platform case and 1.5.0 otherwise.
      std::string p = util::to_lower(c.platform.value_or("any"));
      std::string newest = c.platform ? "1.2.0" : "1.5.0";
      EXPECT_EQ(r.err_json()["data"]["error"],
                "refusing to publish tool@" + c.manifest_version + " (" + p + "): newer " + p + " version " + newest +
                    " is already published. Use `vorn-wiki pkg version <bump>` to pick a newer version.");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_json()["data"]["published"], "my org/tool");
    auto names = members(sent.back().parts.at(1).content);
    // The hero file is packed only in the cases whose probe found no version or failed.
    EXPECT_EQ(std::count(names.begin(), names.end(), "./docs/hero.png"), c.hero_shipped ? 1 : 0);
  }
  EXPECT_TRUE(reg.unexpected().empty());
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(PkgPublish, FailuresBeforeAndAfterTheUpload) {
  // No token: refused before the directory is even read.
  {
    // The token is removed for this block alone and restored right after, because every later run
    // needs it.
    sb.env.erase("VORN_REZO_TOKEN");
    auto r = sb.run_here({"pkg", "publish", "--json"}, "", sb.root());
    sb.env["VORN_REZO_TOKEN"] = "tok";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_json()["data"]["error"].get<std::string>().rfind("not authenticated: ", 0), 0u) << r.err;
  }
  // The visibility flags clash before validation; validation stops before lint and the probe.
  put("package.json", R"({"slug": "tool"})");
  // The flag clash is reported even though this manifest lacks nearly every required field.
  auto both = publish({"--private", "--public"});
  EXPECT_EQ(both.err_json()["data"]["error"], "--private and --public are mutually exclusive");
  // The same incomplete manifest, without the clash, fails at the "validate" stage with VALIDATION
  // as the first hint.
  auto invalid = publish();
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err_json()["data"], Json({{"stage", "validate"}}));
  EXPECT_EQ(invalid.err_json()["hints"][0]["code"], "VALIDATION");
  // Not one of the three runs so far sent a request: neither the probe nor an upload.
  EXPECT_TRUE(reg.requests().empty());

  // A refused upload: mapped hints, then HERO_REJECTED only for a manifest with a hero.
  Json refusal = {{"error", "a hero is required"}};
  // The 404 probe lets each run reach the upload.
  reg.on("GET", "/api/packages/tool/versions", Reply::json(404, Json::object()));
  reg.on("POST", "/api/packages/tool/publish", Reply::json(422, refusal));
  // With hero true, "hero" is present as null, and that still counts as a hero, so HERO_REJECTED
  // ends the list. With hero false the key is absent.
  for (bool hero : {true, false}) {
    Json m = base_manifest();
    if (hero) m["hero"] = nullptr;
    manifest(m);
    // "--version 1.2.3" overrides the manifest's 1.2.0 in both the tarball file name and the
    // manifest part.
    auto r = publish({"--skip-lint", "--version", "1.2.3"});
    EXPECT_EQ(r.status, 1);
    auto env = r.err_json();
    // The failure data carries the HTTP status and the server's body unchanged.
    EXPECT_EQ(env["data"].dump(), Json({{"http_status", 422}, {"response", refusal}}).dump());
    auto list = publish_codes(env);
    EXPECT_EQ(!list.empty() && list.back() == "HERO_REJECTED", hero) << r.err;
    EXPECT_EQ(reg.requests().back().parts.at(1).filename, "tool-1.2.3.tgz");
    EXPECT_EQ(Json::parse(reg.requests().back().parts.at(0).content)["version"], "1.2.3");
    EXPECT_TRUE(tmp_is_empty());
  }
  // Server hints present: no HERO_REJECTED even with a hero.
  reg.on("POST", "/api/packages/tool/publish",
         Reply::json(422, {{"errors", {"hero missing"}}, {"hints", {{{"code", "X"}, {"message", "y"}}}}}));
  Json m = base_manifest();
  m["hero"] = "x";
  manifest(m);
  auto with_hints = publish({"--skip-lint"});
  EXPECT_EQ(with_hints.status, 1);
  auto list = publish_codes(with_hints.err_json());
  // Because the server sent hints of its own, HERO_REJECTED is not added, even though the manifest
  // sets a hero.
  EXPECT_EQ(std::count(list.begin(), list.end(), "HERO_REJECTED"), 0);

  // A transport failure after packing still leaves no temporary tarball.
  sb.registry("http://127.0.0.1:1");
  auto r = sb.run_here({"pkg", "publish", "--skip-lint", "--json"}, "", dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(tmp_is_empty());
  EXPECT_TRUE(reg.unexpected().empty());
}

}  // namespace
