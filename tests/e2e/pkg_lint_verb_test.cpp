// `pkg lint` end to end: the report envelope, its hints, the page and
// stale-range lookups, the outside UI linter and the --fix rewrite.
#include <gtest/gtest.h>

#include <fstream>

#include "registry_test.hpp"

using testsupport::codes;
using testsupport::Reply;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

struct PkgLint : testsupport::RegistryTest {
  TempDir pkg;

  // A package that passes the manifest checks; its only findings are the
  // ones each test adds.
  void write_package(const Json& extra = Json::object()) {
    Json m = {{"name", "Demo Tool"},
              {"slug", "demo-tool"},
              {"org", "acme"},
              {"version", "1.0.0"},
              {"type", "app"},
              {"description", "A demo tool that does useful things."},
              {"dependencies", {{"acme/util", "^1.2.0"}, {"acme/other", "latest"}}},
              {"scripts", {{"install", "./install.sh"}, {"uninstall", "./uninstall.sh"}}},
              {"tags", {"open-source"}},
              {"hero", {{"path", "docs/hero.png"}}},
              {"discovery_triggers", {"demo things"}},
              {"discovery_pitch", "when you need a demo"},
              {"sample_prompts", {{{"label", "Try"}, {"prompt", "show me a demo"}}}}};
    for (const auto& [k, v] : extra.items()) m[k] = v;
    pkg.write("package.json", m.dump(2));
    pkg.write("install.sh", "#!/bin/sh\necho hi\n", fs::perms(0755));
    pkg.write("uninstall.sh", "#!/bin/sh\necho bye\n", fs::perms(0755));
    pkg.write("README.md", std::string(220, 'w') + "\n![one](shots/1.png) ![two](shots/2.png)\n<video src=x.webm>\n");
    pkg.write("docs/hero.png", "png");
    pkg.write("LICENSE", "MIT");
    pkg.write("SKILL.md", "---\nname: demo\ndescription: fine\n---\n# Demo\n");
  }

  testsupport::RunResult lint(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"pkg", "lint", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return sb.run_here(args, "", pkg.path());
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : reg.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST_F(PkgLint, WarningsOnlyEndOkWithLookupsOutsideLinterAndStaleRangesLast) {
  write_package();
  reg.on("GET", "/api/pages/acme/demo-tool", Reply::json(200, {{"page", {{"source_visibility", "private"}}}}));
  reg.on("GET", "/api/packages/acme/util/manifest", Reply::json(200, {{"version", "2.0.0"}}));
  // The stand-in records its arguments and reports one compliance item and one foreign item.
  sb.stub("vorn-ui-linter", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                            "echo '{\"findings\":[{\"code\":\"CLI-003\",\"message\":\"no --help\"},"
                            "{\"code\":\"STYLE-1\",\"message\":\"x\"},{\"code\":\"CLI-007\"}]}'\nexit 3\n");
  auto res = lint();
  ASSERT_EQ(res.status, 0) << res.err;
  auto env = res.out_json();
  EXPECT_EQ(env["status"], "ok");
  const Json warnings = {"CLI-003: no --help", "CLI-007: CLI-compliance issue",
                         "LICENSE_VISIBILITY_MISMATCH: tagged \"open-source\" but the source axis is private. Publish "
                         "the source so it matches the tag: `vorn-wiki page visibility <ref> --show-source`."};
  EXPECT_EQ(env["data"], Json({{"errors", Json::array()}, {"warnings", warnings}, {"fixed", Json::array()}}));
  EXPECT_EQ(codes(env), (std::vector<std::string>{"LINT", "LINT", "LINT", "STALE_RANGE"}));
  EXPECT_EQ(env["hints"][0], Json({{"level", "warn"}, {"code", "LINT"}, {"message", "CLI-003: no --help"}}));
  EXPECT_EQ(env["hints"][3]["message"],
            "dependencies[acme/util] = ^1.2.0 excludes its current latest 2.0.0 -- one stale range like this stalls "
            "every container's update sweep on a dependency conflict");
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET /api/pages/acme/demo-tool", "GET /api/packages/acme/util/manifest"}));
  EXPECT_EQ(read(sb.bin() / "vorn-ui-linter.args"),
            "lint\n" + pkg.path().string() + "\n--category\ncli-compliance\n--json\n");
}

TEST_F(PkgLint, ErrorsEndWithStatusErrorSkipStaleRangesAndNeedASlugForThePage) {
  write_package({{"description", "short"}});
  fs::remove(pkg.path() / "README.md");
  pkg.write("id_rsa.key", "-----BEGIN RSA PRIVATE KEY-----\n");
  reg.on("GET", "/api/pages/acme/demo-tool", Reply::json(500, {{"error", "boom"}}));
  auto res = lint();
  ASSERT_EQ(res.status, 1) << res.out;
  EXPECT_EQ(res.out, "");
  auto env = res.err_json();
  EXPECT_EQ(env["status"], "error");
  const Json errors = {
      "description must be at least 20 characters",
      "README.md is required to publish: add one describing the package. It renders under any readme.html and is what "
      "search indexing and non-HTML contexts read.",
      "Private key file (.pem/.key) detected in id_rsa.key. Move it outside the publish tree or add it to .vornignore.",
      "PEM-encoded private key pattern detected in id_rsa.key. Rotate the secret and remove it from this file before "
      "publishing."};
  EXPECT_EQ(env["data"]["errors"], errors);
  EXPECT_EQ(env["data"]["warnings"], Json::array());
  EXPECT_EQ(codes(env), (std::vector<std::string>{"LINT", "LINT", "LINT", "LINT"}));
  EXPECT_EQ(env["hints"][0]["level"], "error");
  // The page lookup failed quietly; no stale-range lookups with errors.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/pages/acme/demo-tool"}));

  // Without a manifest: the reader's error, and nothing is asked of the registry.
  TempDir empty;
  auto none = sb.run_here({"pkg", "lint", "--json"}, "", empty.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no package.json or page.json"), std::string::npos) << none.err;
  // Without a slug: the validation error, and no page lookup either.
  TempDir slugless;
  slugless.write("package.json", R"({"name": "x", "version": "1.0.0"})");
  auto bare = sb.run_here({"pkg", "lint", "--json"}, "", slugless.path());
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.err_json()["data"]["errors"][0], "slug is required");
  EXPECT_EQ(reg.requests().size(), 1u);
}

TEST_F(PkgLint, FixRewritesFrontMatterByteExactlyOnceAndIgnoresARefusedPageLookup) {
  write_package({{"dependencies", Json::object()}});
  reg.on("GET", "/api/pages/acme/demo-tool", Reply::json(404, {{"error", "not found"}}));
  const std::string root = "---\r\nname: demo\r\ndescription: Use when: the user asks\r\n---\r\n# Body: kept\r\n";
  const std::string sub = "---\nname: helper: tool\ndescription: 'quoted: fine'\n---\nbody\n";
  const std::string untouched = "---\nname: ok\ndescription: fine\n---\n";
  pkg.write("SKILL.md", root);
  pkg.write("skills/b/SKILL.md", sub);
  pkg.write("skills/a/SKILL.md", untouched);

  auto before = lint();
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out_json()["data"]["warnings"].size(), 2u);  // both not strict YAML

  auto res = lint({"--fix"});
  ASSERT_EQ(res.status, 0) << res.err;
  auto env = res.out_json();
  EXPECT_EQ(
      env["data"],
      Json({{"errors", Json::array()}, {"warnings", Json::array()}, {"fixed", {"SKILL.md", "skills/b/SKILL.md"}}}));
  EXPECT_EQ(env["hints"], Json::array({{{"level", "info"},
                                        {"code", "FRONTMATTER_FIXED"},
                                        {"message", "rewrote SKILL.md frontmatter in 2 file(s) as `>-` block scalars "
                                                    "(text preserved): SKILL.md, skills/b/SKILL.md"}}}));
  const std::string root_fixed = "---\nname: demo\ndescription: >-\n  Use when: the user asks\n---\r\n# Body: kept\r\n";
  const std::string sub_fixed = "---\nname: >-\n  helper: tool\ndescription: 'quoted: fine'\n---\nbody\n";
  EXPECT_EQ(read(pkg.path() / "SKILL.md"), root_fixed);
  EXPECT_EQ(read(pkg.path() / "skills/b/SKILL.md"), sub_fixed);
  EXPECT_EQ(read(pkg.path() / "skills/a/SKILL.md"), untouched);

  auto again = lint({"--fix"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out_json()["data"]["fixed"], Json::array());
  EXPECT_EQ(codes(again.out_json()), std::vector<std::string>{});
  EXPECT_EQ(read(pkg.path() / "SKILL.md"), root_fixed);
  EXPECT_EQ(read(pkg.path() / "skills/b/SKILL.md"), sub_fixed);
  // A refused page lookup is ignored; no dependencies: no stale-range lookups.
  EXPECT_EQ(targets(), std::vector<std::string>(3, "GET /api/pages/acme/demo-tool"));
}
