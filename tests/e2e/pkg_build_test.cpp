// `pkg build`: the plan views, and `--run` building from source with `sh`,
// digesting the artifact and vouching, in a private work folder that no
// server text can move; server paths off the registry's origin are refused.
#include <gtest/gtest.h>

#include "core/build_artifact.hpp"
#include "core/integrity.hpp"
#include "registry_test.hpp"
#include "signed_package.hpp"
#include "util/fs.hpp"

using testsupport::Reply;
using testsupport::TarMember;
namespace fs = std::filesystem;

using testsupport::codes;

namespace {

using Args = std::vector<std::string>;

// The fixture's build prepends "pkg build" and appends "--json". plan registers a 200 JSON reply
// for a GET target, and tmp() is the TMPDIR inside the sandbox.
struct PkgBuild : testsupport::RegistryTest {
  fs::path tmp() const { return sb.root() / "tmp"; }
  void SetUp() override {
    RegistryTest::SetUp();
    fs::create_directories(tmp());
    sb.env["TMPDIR"] = tmp().string();
  }
  // The arguments are taken by value, so the insertions do not change the caller's list.
  testsupport::RunResult build(Args args) const {
    args.insert(args.begin(), {"pkg", "build"});
    args.push_back("--json");
    return sb.run_here(args);
  }
  void plan(const std::string& target, const Json& body) { reg.on("GET", target, Reply::json(200, body)); }
};

// The error envelope on stderr, after any progress lines.
Json err_envelope(const testsupport::RunResult& r) {
  // When no progress line comes before the envelope, the whole stderr is parsed.
  auto at = r.err.rfind("\n{");
  return Json::parse(at == std::string::npos ? r.err : r.err.substr(at + 1));
}

// Without --run the plan is fetched and printed unchanged as data, with hints chosen by its
// status; an unknown status gives none. A reference without a version resolves through the
// manifest, so o/s becomes 2.0.0, while a manifest with no version gives "latest". --platform is
// percent-encoded into the query. With --run, "ready" still exits 0 with BUILD_READY, whose
// message ends differently. "no_build", or a plan with no status, fails with "nothing to build".
TEST_F(PkgBuild, PlanViews) {
  reg.on("GET", "/api/packages/o/s/manifest", Reply::json(200, {{"version", "2.0.0"}}));
  reg.on("GET", "/api/packages/o/t/manifest", Reply::json(200, {{"name", "o/t"}}));
  struct Case {
    Args args;
    std::string target;
    Json plan;
    int status;
    std::vector<std::string> codes;
  };
  Json needs = {{"status", "needs_build"}, {"recipe", {"make"}}};
  std::vector<Case> cases = {
      {{"o/s"}, "/api/packages/o/s/2.0.0/build-plan", {{"status", "ready"}}, 0, {"BUILD_READY"}},
      {{"o/t"}, "/api/packages/o/t/latest/build-plan", {{"status", "no_build"}}, 0, {"NO_BUILD"}},
      {{"o/s@2.0.0", "--platform", "linux arm/64"},
       "/api/packages/o/s/2.0.0/build-plan?platform=linux%20arm%2F64",
       needs,
       0,
       {"NEEDS_BUILD", "BUILD_RUN"}},
      {{"o/s@2.0.0", "--platform", "linux-arm64"},
       "/api/packages/o/s/2.0.0/build-plan?platform=linux-arm64",
       {{"status", "odd"}},
       0,
       {}},
      {{"o/s@3.0.0", "--run"}, "/api/packages/o/s/3.0.0/build-plan", {{"status", "ready"}}, 0, {"BUILD_READY"}},
      {{"o/s@3.0.1", "--run"}, "/api/packages/o/s/3.0.1/build-plan", {{"status", "no_build"}}, 1, {}},
      {{"o/s@3.0.2", "--run"}, "/api/packages/o/s/3.0.2/build-plan", Json::object(), 1, {}},
  };
  for (const auto& c : cases) {
    plan(c.target, c.plan);
    auto r = build(c.args);
    SCOPED_TRACE(c.target);
    ASSERT_EQ(r.status, c.status) << r.err;
    // The plan is the last request, so these --run cases never download any source.
    EXPECT_EQ(reg.requests().back().target, c.target);
    if (c.status == 1) {
      EXPECT_EQ(r.err_json()["data"]["error"], "nothing to build: this version has no build recipe for this platform");
      continue;
    }
    auto env = r.out_json();
    EXPECT_EQ(env["data"], c.plan);
    EXPECT_EQ(codes(env), c.codes);
    for (const auto& h : env["hints"]) {
      if (h["code"] == "BUILD_READY") {
        EXPECT_EQ(h["cmd"], "vorn-wiki pkg install o/s");
        EXPECT_EQ(h["message"], std::string("a prebuilt asset already exists for this platform; ") +
                                    (c.args.back() == "--run" ? "nothing to build" : "no build needed"));
      }
      if (h["code"] == "BUILD_RUN") {
        EXPECT_EQ(h["cmd"], "vorn-wiki pkg build o/s --run");
      }
    }
  }
  // A 403 on the plan fails the run. The final check shows that no case left a work folder in tmp.
  reg.on("GET", "/api/packages/o/s/9.0.0/build-plan", Reply::json(403, {{"error", "private"}}));
  EXPECT_EQ(build({"o/s@9.0.0"}).status, 1);
  EXPECT_TRUE(reg.unexpected().empty());
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(PkgBuild, RunBuildsDigestsAndVouches) {
  const std::string source =
      testsupport::make_tgz({TarMember::dir("./proj/"), TarMember::file("./proj/main.txt", "hello"),
                             TarMember::file("./proj/build.sh", "mkdir -p out/sub\n")});
  reg.on("GET", "/src/o-s.tgz", Reply::text(200, source, "application/gzip"));
  // Steps run in order inside src/ with sh; the artifact is a directory,
  // found below the archive's only top-level folder.
  Args recipe = {"cd proj && sh build.sh", "cd proj && cp main.txt out/sub/a && printf 'b\\n' > out/b"};
  struct Case {
    std::string output;
    Json vouch_answer;
    std::vector<std::string> codes;
  };
  // The output is either the "out" directory or a single file. Hints follow the vouch answer:
  // promoted true, or promoted false alone, gives BUILD_VOUCHED; promoted false with matches false
  // gives BUILD_MISMATCH; matches false alone gives no hint.
  std::vector<Case> cases = {
      {"out", {{"promoted", true}}, {"BUILD_VOUCHED"}},
      {"proj/out/sub/a", {{"promoted", false}}, {"BUILD_VOUCHED"}},
      {"out", {{"promoted", false}, {"matches", false}}, {"BUILD_MISMATCH"}},
      {"out", {{"matches", false}}, {}},
  };
  // The reference digests, computed here from the files the recipe makes.
  testsupport::TempDir ref;
  ref.write("out/sub/a", "hello");
  ref.write("out/b", "b\n");
  // The directory digest is computed independently from files equal to those the recipe produces,
  // so it must match the digest of the artifact that is built.
  const auto dir_digest = core::build_artifact::canonical_digest(ref.path() / "out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // tmp is emptied before each case, so the single-entry count below concerns this run alone.
    fs::remove_all(tmp());
    fs::create_directories(tmp());
    // The version "../../x" is encoded into one route segment, and the check after the loop shows
    // that no folder named x appeared at the root.
    plan("/api/packages/o/s/..%2F..%2Fx/build-plan", {{"status", "needs_build"},
                                                      {"source", {{"tarball", "/src/o-s.tgz"}}},
                                                      {"recipe", recipe},
                                                      {"output", c.output},
                                                      {"vouch_url", "/api/packages/o/s/vouch?v=1"}});
    reg.on("POST", "/api/packages/o/s/vouch?v=1", Reply::json(200, c.vouch_answer));
    auto r = build({"o/s@../../x", "--run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("build: fetching source \"/src/o-s.tgz\"\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  $ cd proj && sh build.sh\n"), std::string::npos) << r.err;

    Json vouch = reg.requests().back().json();
    // A directory output is vouched with its canonical digest and size; a file output with its
    // plain sha256 and byte length, which is 5 for "hello".
    if (c.output == "out") {
      EXPECT_EQ(vouch.dump(),
                Json({{"platform", "linux-x64"}, {"sha256", dir_digest.sha256}, {"bytes", dir_digest.size}}).dump());
    } else {
      EXPECT_EQ(
          vouch.dump(),
          Json({{"platform", "linux-x64"}, {"sha256", core::integrity::sha256_hex("hello")}, {"bytes", 5}}).dump());
    }
    auto env = r.out_json();
    EXPECT_EQ(env["data"]["vouched"], vouch);
    EXPECT_EQ(env["data"]["response"], c.vouch_answer);
    EXPECT_EQ(codes(env), c.codes);
    // The work folder: fresh, private, directly under TMPDIR, whatever the version says.
    fs::path build_dir = env["data"]["build_dir"].get<std::string>();
    EXPECT_EQ(build_dir.filename(), "src");
    EXPECT_EQ(build_dir.parent_path().parent_path(), tmp());
    EXPECT_EQ(fs::status(build_dir.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(fs::path(env["data"]["output"].get<std::string>())));
  }
  EXPECT_FALSE(fs::exists(sb.root() / "x"));
  EXPECT_TRUE(reg.unexpected().empty());
}

// A temporary folder that does not exist yet is made, parents and all,
// with the private work folder inside it.
TEST_F(PkgBuild, RunCreatesAMissingTemporaryFolder) {
  reg.on("GET", "/src/s.tgz",
         Reply::text(200, testsupport::make_tgz({TarMember::file("./a.txt", "a")}), "application/gzip"));
  plan("/api/packages/o/s/1.0.0/build-plan", {{"status", "needs_build"},
                                              {"source", {{"tarball", "/src/s.tgz"}}},
                                              {"recipe", {"true"}},
                                              {"output", "a.txt"},
                                              {"vouch_url", "/v"}});
  reg.on("POST", "/v", Reply::json(200, Json::object()));
  // TMPDIR is pointed at two levels that do not exist yet; the run must create both, with the work
  // folder inside them.
  const fs::path missing = tmp() / "not" / "yet";
  sb.env["TMPDIR"] = missing.string();
  auto r = build({"o/s@1.0.0", "--run"});
  ASSERT_EQ(r.status, 0) << r.err;
  fs::path work = fs::path(r.out_json()["data"]["build_dir"].get<std::string>()).parent_path();
  EXPECT_EQ(work.parent_path(), missing);
  EXPECT_EQ(fs::status(work).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(reg.requests().back().json()["sha256"], core::integrity::sha256_hex("a"));
  EXPECT_TRUE(reg.unexpected().empty());
}

// An empty output names the source folder itself, as "." does.
TEST_F(PkgBuild, EmptyOutputIsTheSourceFolder) {
  reg.on("GET", "/src/s.tgz",
         Reply::text(200, testsupport::make_tgz({TarMember::file("./a.txt", "a")}), "application/gzip"));
  reg.on("POST", "/v", Reply::json(200, Json::object()));
  testsupport::TempDir ref;
  ref.write("a.txt", "a");
  const auto whole = core::build_artifact::canonical_digest(ref.path());
  // Both "" and "." must resolve to the src folder itself and be digested as the whole extracted
  // tree.
  for (const char* output : {"", "."}) {
    SCOPED_TRACE(output);
    plan("/api/packages/o/s/1.0.0/build-plan", {{"status", "needs_build"},
                                                {"source", {{"tarball", "/src/s.tgz"}}},
                                                {"recipe", {"true"}},
                                                {"output", output},
                                                {"vouch_url", "/v"}});
    auto r = build({"o/s@1.0.0", "--run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg.requests().back().json().dump(),
              Json({{"platform", "linux-x64"}, {"sha256", whole.sha256}, {"bytes", whole.size}}).dump());
    fs::path src = r.out_json()["data"]["build_dir"].get<std::string>();
    EXPECT_TRUE(fs::equivalent(r.out_json()["data"]["output"].get<std::string>(), src));
  }
  EXPECT_TRUE(reg.unexpected().empty());
}

// These are --run refusals. Where sends is false, the refusal comes before any download, so the
// plan is the last request. These cover a missing or non-object source, a missing vouch_url, a
// recipe without string steps, a tarball or vouch URL off the registry's origin, and an output
// that climbs out or is absolute. The rest fail after the download: a 403 on the source reads as
// sealed, a 500 is reported with its status, an archive member with "../" is refused, a failing
// step stops the later ones, and an output that was never produced is reported.
TEST_F(PkgBuild, RunRefusals) {
  const std::string good = testsupport::make_tgz({TarMember::file("./a.txt", "a")});
  const std::string escaping = testsupport::make_tgz({TarMember::file("../escape.txt", "x")});
  reg.on("GET", "/src/good.tgz", Reply::text(200, good, "application/gzip"));
  reg.on("GET", "/src/evil.tgz", Reply::text(200, escaping, "application/gzip"));
  reg.on("GET", "/src/sealed.tgz", Reply::json(403, {{"error", "whatever"}}));
  reg.on("GET", "/src/gone.tgz", Reply::json(500, {{"error", "x"}}));
  const std::string third = "touch " + (sb.root() / "third-ran").string();
  struct Case {
    Json plan;
    std::string error;  // the start of the error text
    bool sends = true;  // whether the source download happens
  };
  // Builds a needs_build plan and leaves out any field whose argument is null.
  auto p = [](Json source, Json recipe, Json vouch, Json output = nullptr) {
    Json out = {{"status", "needs_build"}};
    if (!output.is_null()) out["output"] = output;
    if (!source.is_null()) out["source"] = source;
    if (!recipe.is_null()) out["recipe"] = recipe;
    if (!vouch.is_null()) out["vouch_url"] = vouch;
    return out;
  };
  const Json src = {{"tarball", "/src/good.tgz"}};
  std::vector<Case> cases = {
      {p(nullptr, {"true"}, "/v"), "build plan is missing source.tarball", false},
      {p("text", {"true"}, nullptr), "build plan is missing source.tarball", false},
      {p(src, {"true"}, nullptr), "build plan is missing vouch_url", false},
      {p(src, {1, nullptr}, "/v"), "build plan declares no recipe steps", false},
      {p({{"tarball", "//evil.example/src.tgz"}}, {"true"}, "/v"), "build plan's source.tarball '//evil.example",
       false},
      {p({{"tarball", "https://evil.example/src.tgz"}}, {"true"}, "/v"), "build plan's source.tarball 'https://",
       false},
      {p(src, {"true"}, "http://evil.example/v"), "build plan's vouch_url 'http://evil.example/v'", false},
      {p({{"tarball", "/src/sealed.tgz"}}, {"true"}, "/v"), "source is sealed: this package has source_visibility: "
                                                            "private"},
      {p({{"tarball", "/src/gone.tgz"}}, {"true"}, "/v"), "downloading source /src/gone.tgz returned HTTP 500"},
      {p({{"tarball", "/src/evil.tgz"}}, {"true"}, "/v"), "refusing to install unsafe tarball"},
      {p(src, {"true", "exit 2", third}, "/v"), "recipe step failed (2): exit 2"},
      {p(src, {"true"}, "/v", "missing"), "build finished but the declared output 'missing'"},
      {p(src, {"true"}, "/v", "../../etc/passwd"), "build plan's output '../../etc/passwd'", false},
      {p(src, {"true"}, "/v", "/etc"), "build plan's output '/etc'", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.error);
    // A distinct version per case gives each case its own plan route.
    const std::string target = "/api/packages/o/s/1." + std::to_string(i) + "/build-plan";
    plan(target, c.plan);
    auto r = build({"o/s@1." + std::to_string(i), "--run"});
    EXPECT_EQ(r.status, 1);
    // Only the start of the error text is compared.
    EXPECT_EQ(err_envelope(r)["data"]["error"].get<std::string>().rfind(c.error, 0), 0u) << r.err;
    EXPECT_EQ(reg.requests().back().target == target, !c.sends);
  }
  EXPECT_FALSE(fs::exists(sb.root() / "third-ran"));
  // The escaping archive member must appear nowhere under the sandbox.
  for (const auto& e : fs::recursive_directory_iterator(sb.root())) EXPECT_NE(e.path().filename(), "escape.txt");
  // A refused vouch is the HTTP error envelope.
  plan("/api/packages/o/s/5.0.0/build-plan", p(src, {"true"}, "/v"));
  // A plan whose build succeeds but whose vouch gets a 409 fails with that status in the envelope.
  reg.on("POST", "/v", Reply::json(409, {{"error", "conflict"}}));
  auto refused = build({"o/s@5.0.0", "--run"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(err_envelope(refused)["data"]["http_status"], 409);
  EXPECT_TRUE(reg.unexpected().empty());
}

}  // namespace
