// `pkg pack` and `pkg version`: the tarball and the manifest bump in the
// current directory, run as a user would, with no registry involved.
#include <gtest/gtest.h>

#include "registry_test.hpp"

#include "cli_runner.hpp"
#include "core/integrity.hpp"
#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

using testsupport::Sandbox;
namespace fs = std::filesystem;

namespace {

const char* k_manifest = R"({"slug": "tool", "version": "1.2.0", "type": "component",
  "description": "A component that does something useful", "dependencies": {"acme/base": "^1.0.0"}})";

struct PkgLocal : ::testing::Test {
  Sandbox sb;
  fs::path pkg() const { return sb.root() / "pkg"; }
  void SetUp() override { fs::create_directories(pkg()); }
  void put(const std::string& rel, const std::string& content) const {
    fs::create_directories((pkg() / rel).parent_path());
    util::write_file_atomic(pkg() / rel, content);
  }
  testsupport::RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), "pkg");
    args.push_back("--json");
    return sb.run_here(args, "", pkg());
  }
  std::vector<std::string> tar_list(const fs::path& tgz) const {
    auto r = util::run_process({"tar", "tzf", tgz.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return util::split(util::trim(r.out), '\n');
  }
};

using testsupport::codes;

}  // namespace

TEST_F(PkgLocal, PackReportsTheTarball) {
  put("package.json", k_manifest);
  put("README.md", "# Tool\n");
  put("SKILL.md", "---\nname: tool\n---\n");
  put("skills/x/SKILL.md", "s");
  put("dev-skills/build/SKILL.md", "s");
  put("skill.md", "not counted");
  put(".gitignore", "*.log\n");
  put("debug.log", "ignored");
  auto r = run({"pack"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  auto data = env["data"];
  fs::path tgz = pkg() / "tool-1.2.0.tgz";
  EXPECT_EQ(data["tarball"], tgz.string());
  EXPECT_EQ(data["files"], 6);
  EXPECT_EQ(data["size_bytes"], fs::file_size(tgz));
  EXPECT_EQ(data["sha256"], core::integrity::sha256_bytes(util::read_file(tgz)));
  EXPECT_EQ(data["excluded_media"], Json::array());
  std::vector<std::string> keys;
  for (const auto& [k, v] : data.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"tarball", "files", "size_bytes", "sha256", "excluded_media"}));
  EXPECT_EQ(tar_list(tgz), (std::vector<std::string>{"./.gitignore", "./README.md", "./SKILL.md", "./package.json",
                                                     "./skill.md", "./skills/x/SKILL.md"}));
  ASSERT_EQ(codes(env), std::vector<std::string>{"SKILL_LAYOUT"});
  EXPECT_EQ(env["hints"][0]["data"], Json({{"user", 2}, {"dev", 1}, {"publish", 0}}));

  // Packing again replaces the tarball rather than collecting it.
  auto again = run({"pack"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out_json()["data"]["files"], 6);
}

TEST_F(PkgLocal, PackOutPathsAndMedia) {
  auto with_hero = Json::parse(k_manifest);
  with_hero["hero"] = {{"path", "./docs/hero.png"}};
  put("package.json", with_hero.dump());
  put("screenshots/a.png", std::string(1000, 'a'));
  put("demo.mp4", std::string(536, 'v'));
  put("docs/hero.png", "");
  put("main.c", "int main;");
  auto rel = run({"pack", "--out", "out/t.tgz"});
  EXPECT_EQ(rel.status, 1);  // out/ does not exist
  fs::create_directories(pkg() / "out");
  rel = run({"pack", "--out", "out/t.tgz"});
  ASSERT_EQ(rel.status, 0) << rel.err;
  auto env = rel.out_json();
  EXPECT_EQ(env["data"]["tarball"], (pkg() / "out/t.tgz").string());
  EXPECT_EQ(env["data"]["excluded_media"], Json::array({"demo.mp4", "docs/hero.png", "screenshots/a.png"}));
  auto media = env["hints"].back();
  EXPECT_EQ(media["code"], "MEDIA_EXCLUDED");
  EXPECT_EQ(media["message"], "kept 3 page-asset media file(s) (2 KB) out of the tarball: demo.mp4, docs/hero.png, "
                              "screenshots/a.png");
  EXPECT_EQ(media["action"], "hero/screenshots/videos are page assets, not install payload; --include-media to keep "
                             "them");
  EXPECT_EQ(tar_list(pkg() / "out/t.tgz"), (std::vector<std::string>{"./main.c", "./package.json"}));

  fs::path abs = sb.root() / "elsewhere.tgz";
  auto with_media = run({"pack", "--out", abs.string(), "--include-media"});
  ASSERT_EQ(with_media.status, 0) << with_media.err;
  EXPECT_EQ(with_media.out_json()["data"]["tarball"], abs.string());
  EXPECT_EQ(with_media.out_json()["data"]["excluded_media"], Json::array());
  EXPECT_EQ(tar_list(abs).size(), 5u);
}

TEST_F(PkgLocal, PackMediaKilobytesRound) {
  struct Case {
    std::size_t bytes;
    const char* kb;
  };
  for (Case c : {Case{1536, "(2 KB)"}, Case{1535, "(1 KB)"}, Case{511, "(0 KB)"}}) {
    fs::remove_all(pkg());
    put("package.json", k_manifest);
    put("main.c", "x");
    put("clip.mov", std::string(c.bytes, 'm'));
    auto r = run({"pack"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string msg = r.out_json()["hints"].back()["message"];
    EXPECT_NE(msg.find(c.kb), std::string::npos) << msg;
  }
}

TEST_F(PkgLocal, PackRefusesToOverwriteASourceFile) {
  put("package.json", k_manifest);
  put("main.c", "int main;");
  for (const char* victim : {"package.json", "main.c"}) {
    auto r = run({"pack", "--out", victim});
    EXPECT_EQ(r.status, 1) << victim;
    EXPECT_NE(r.err_json()["data"]["error"].get<std::string>().find("refusing to write the tarball"),
              std::string::npos);
  }
  EXPECT_EQ(util::read_file(pkg() / "package.json"), k_manifest);
  EXPECT_EQ(util::read_file(pkg() / "main.c"), "int main;");
}

TEST_F(PkgLocal, PackValidationAndHints) {
  put("package.json", R"({"slug": "tool", "type": "app", "description": "short"})");
  auto r = run({"pack"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  auto env = r.err_json();
  EXPECT_EQ(env["status"], "error");
  EXPECT_EQ(env["data"], Json({{"stage", "validate"}}));
  ASSERT_GE(env["hints"].size(), 3u);
  EXPECT_EQ(env["hints"][0], Json({{"level", "error"}, {"code", "VALIDATION"}, {"message", "version is required"}}));
  EXPECT_EQ(env["hints"][1]["message"], "description must be at least 20 characters");
  EXPECT_FALSE(fs::exists(pkg() / "tool-.tgz"));

  // An app without dependencies gets the dependency hint; org wins over owner
  // in the skill-layout command.
  fs::remove(pkg() / "package.json");
  put("package.json", R"({"slug": "tool", "version": "1.0.0", "type": "app", "org": "acme", "owner": "bob",
    "description": "An app with a long enough description", "dependencies": {},
    "scripts": {"install": "./install.sh", "uninstall": "./uninstall.sh"}})");
  put("install.sh", "");
  put("uninstall.sh", "");
  put("dev-skills/a/SKILL.md", "s");
  r = run({"pack"});
  ASSERT_EQ(r.status, 0) << r.err;
  env = r.out_json();
  EXPECT_EQ(codes(env), (std::vector<std::string>{"SKILL_LAYOUT", "DECLARE_DEPS"}));
  EXPECT_NE(env["hints"][0]["cmd"].get<std::string>().find("acme/tool"), std::string::npos) << env.dump();
}

TEST_F(PkgLocal, PackWithoutManifest) {
  auto r = run({"pack"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"],
            "no package.json or page.json in " + pkg().string() + ". Run `vorn-wiki pkg init <slug>` to scaffold one.");
}

TEST_F(PkgLocal, VersionBumpsAndRewritesPretty) {
  put("package.json", R"({"slug":"t","version":"1.2.3","deps":{},"list":[]})");
  auto r = run({"version", "minor"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"].dump(), R"({"from":"1.2.3","to":"1.3.0"})");
  EXPECT_EQ(util::read_file(pkg() / "package.json"),
            "{\n  \"slug\": \"t\",\n  \"version\": \"1.3.0\",\n  \"deps\": {},\n  \"list\": []\n}\n");

  put("package.json", R"({"slug":"t","caf\u00e9":"\u00e9"})");
  r = run({"version", "patch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"].dump(), R"({"from":"0.0.0","to":"0.0.1"})");
  EXPECT_EQ(util::read_file(pkg() / "package.json"),
            "{\n  \"slug\": \"t\",\n  \"caf\xC3\xA9\": \"\xC3\xA9\",\n  \"version\": \"0.0.1\"\n}\n");
}

TEST_F(PkgLocal, VersionFailuresLeaveTheFileAlone) {
  auto r = run({"version", "patch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"],
            "no package.json in " + pkg().string() + ". Run this from a package source directory.");
  put("page.json", R"({"version": "1.0.0"})");
  EXPECT_EQ(run({"version", "patch"}).status, 1);

  struct Case {
    const char* content;
    const char* kind;
    const char* error_start;
  };
  for (Case c : {Case{R"({"version": "1.0.0"})", "Patch", "unknown version bump kind: 'Patch'."},
                 Case{R"({"version": "latest"})", "patch", "current version 'latest' is not valid semver"},
                 Case{"{oops", "patch", "failed to parse package.json: "},
                 Case{"[1, 2]", "patch", "package.json must hold a JSON object"}}) {
    put("package.json", c.content);
    r = run({"version", c.kind});
    EXPECT_EQ(r.status, 1) << c.content;
    std::string error = r.err_json()["data"]["error"];
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_EQ(util::read_file(pkg() / "package.json"), c.content);
  }
}

TEST_F(PkgLocal, VersionWritesThroughALinkedManifest) {
  fs::create_directories(sb.root() / "shared");
  util::write_file_atomic(sb.root() / "shared" / "package.json", R"({"slug":"t","version":"1.0.0"})");
  fs::create_symlink("../shared/package.json", pkg() / "package.json");
  auto r = run({"version", "patch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(pkg() / "package.json"));
  EXPECT_EQ(fs::read_symlink(pkg() / "package.json"), "../shared/package.json");
  EXPECT_EQ(util::read_file(sb.root() / "shared" / "package.json"),
            "{\n  \"slug\": \"t\",\n  \"version\": \"1.0.1\"\n}\n");
}

TEST_F(PkgLocal, VersionRefusesADeeplyNestedManifest) {
  std::string deep = R"({"version": "1.0.0", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  put("package.json", deep);
  auto r = run({"version", "patch"});
  ASSERT_EQ(r.status, 1) << r.err.substr(0, 300);
  EXPECT_EQ(r.err_json()["data"]["error"],
            "failed to parse package.json: nesting deeper than 512 levels at line 1, column 538");
  EXPECT_EQ(util::read_file(pkg() / "package.json"), deep);
}
