// `pkg init`: the scaffold written into the current directory, run as a
// user would, with no registry involved.
#include <gtest/gtest.h>

#include "registry_test.hpp"
#include <sys/stat.h>

#include "cli_runner.hpp"
#include "util/atomic_file.hpp"
#include "util/fs.hpp"

using testsupport::Sandbox;
namespace fs = std::filesystem;

namespace {

struct PkgInit : ::testing::Test {
  Sandbox sb;
  fs::path work() const { return sb.root() / "work"; }
  void SetUp() override { fs::create_directories(work()); }
  testsupport::RunResult init(std::vector<std::string> args) {
    args.insert(args.begin(), {"pkg", "init"});
    args.push_back("--json");
    return sb.run_here(args, "", work());
  }
  std::string read(const std::string& rel) const { return util::read_file(work() / rel); }
};

using testsupport::codes;

}  // namespace

TEST_F(PkgInit, AppScaffoldFilesManifestAndEnvelope) {
  auto r = init({"my-usb_tool"});
  EXPECT_EQ(r.status, 1);  // an underscore is not kebab-case
  r = init({"my-usb-tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["status"], "ok");
  EXPECT_EQ(env["data"].dump(),
            Json({{"created", (work() / "my-usb-tool").string()},
                  {"slug", "my-usb-tool"},
                  {"type", "app"},
                  {"archetype", nullptr},
                  {"files", {"package.json", "README.md", "docs/HERO.md", "install.sh", "uninstall.sh", "SKILL.md"}}})
                .dump());
  EXPECT_EQ(codes(env), std::vector<std::string>{"NEXT_STEP"});
  EXPECT_EQ(env["hints"][0]["message"], "scaffolded app 'my-usb-tool' in ./my-usb-tool/");
  EXPECT_EQ(env["hints"][0]["cmd"], "cd my-usb-tool && vorn-wiki pkg lint");

  EXPECT_EQ(read("my-usb-tool/package.json"), R"({
  "slug": "my-usb-tool",
  "title": "My USB Tool",
  "type": "app",
  "version": "0.1.0",
  "description": "Describe my-usb-tool: what it does, who it is for, and how to use it.",
  "tags": [
    "cli"
  ],
  "dependencies": {},
  "discovery_triggers": [
    "use my-usb-tool",
    "replace with a few short everyday phrasings a user would actually say"
  ],
  "discovery_pitch": "One line: when should an agent reach for my-usb-tool?",
  "sample_prompts": [
    {
      "label": "Example",
      "prompt": "a real user utterance that should surface my-usb-tool"
    }
  ],
  "metadata": {
    "activate": {
      "kind": "bridge",
      "skill": "my-usb-tool",
      "requires": [],
      "verbPrefixes": []
    }
  },
  "scripts": {
    "install": "./install.sh",
    "uninstall": "./uninstall.sh"
  },
  "hero": {
    "path": "docs/hero.png"
  }
}
)");
  EXPECT_EQ(read("my-usb-tool/README.md").substr(0, 40), "# My USB Tool\n\nmy-usb-tool is a new app ");
  EXPECT_EQ(read("my-usb-tool/SKILL.md"),
            "---\nname: my-usb-tool\ndescription: When to invoke this skill (Claude reads this to decide). Replace "
            "me.\n---\n\n# My USB Tool\n\nWhat this skill does and how to use it.\n");
  EXPECT_EQ(
      read("my-usb-tool/uninstall.sh"),
      "#!/bin/sh\nset -e\n\n# Undo what install.sh did (remove the symlinks you created).\necho \"uninstalled\"\n");
  EXPECT_NE(read("my-usb-tool/install.sh").find("#   ln -sfn \"$PWD/bin/run\" \"$HOME/.local/bin/run\"\n"),
            std::string::npos);
  EXPECT_EQ(read("my-usb-tool/docs/HERO.md").substr(0, 22), "Generate `hero.png` fo");
}

TEST_F(PkgInit, TypesAndArchetypes) {
  struct Case {
    std::vector<std::string> args;
    const char* type;
    std::vector<std::string> files;
    std::vector<std::string> hints;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> base = {"package.json", "README.md", "docs/HERO.md"};
  const std::vector<std::string> all = {"package.json", "README.md",    "docs/HERO.md",
                                        "install.sh",   "uninstall.sh", "SKILL.md"};
  for (const Case& c : {
           Case{{"c1", "--type", "component"},
                "component",
                base,
                {"NEXT_STEP"},
                {"slug", "title", "type", "version", "description", "tags", "dependencies", "hero"}},
           Case{{"b1", "--type", "bootstrap"},
                "bootstrap",
                base,
                {"NEXT_STEP"},
                {"slug", "title", "type", "version", "description", "tags", "dependencies", "hero"}},
           Case{{"s1", "--archetype", "skillpack", "--type", "widget"},
                "skill",
                all,
                {"NEXT_STEP", "APP_SKILL_LOCATION"},
                {"slug", "title", "type", "version", "description", "tags", "dependencies", "discovery_triggers",
                 "discovery_pitch", "sample_prompts", "scripts", "hero"}},
           Case{{"f1", "--archetype", "family", "--type", "skill"},
                "skill",
                all,
                {"NEXT_STEP", "FAMILY_WIRING_PENDING", "APP_SKILL_LOCATION"},
                {"slug", "title", "type", "version", "description", "tags", "dependencies", "discovery_triggers",
                 "discovery_pitch", "sample_prompts", "scripts", "family", "hero"}},
       }) {
    auto r = init(c.args);
    ASSERT_EQ(r.status, 0) << c.args[0] << r.err;
    auto env = r.out_json();
    EXPECT_EQ(env["data"]["type"], c.type) << c.args[0];
    EXPECT_EQ(env["data"]["files"].get<std::vector<std::string>>(), c.files) << c.args[0];
    EXPECT_EQ(codes(env), c.hints) << c.args[0];
    auto manifest = Json::parse(read(c.args[0] + "/package.json"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : manifest.items()) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.args[0];
    for (const auto& f : c.files) EXPECT_TRUE(fs::exists(work() / c.args[0] / f)) << f;
    if (std::string(c.type) == "skill") {
      struct stat st {};
      ASSERT_EQ(::stat((work() / c.args[0] / "install.sh").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
  }
  auto tags = Json::parse(read("c1/package.json"))["tags"];
  EXPECT_EQ(tags, Json::array({"hardware"}));
  EXPECT_EQ(Json::parse(read("b1/package.json"))["tags"], Json::array({"meta"}));

  auto page = init({"p1", "--archetype", "page", "--title", ""});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out_json()["data"]["archetype"], "page");
  EXPECT_EQ(read("p1/README.md").substr(0, 3), "# \n");
  EXPECT_EQ(Json::parse(read("p1/package.json"))["title"], "");
}

TEST_F(PkgInit, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : {
           Case{{""}, "slug must be lowercase kebab-case (a-z, 0-9, -): got ''"},
           Case{{"My-Tool"}, "slug must be lowercase kebab-case (a-z, 0-9, -): got 'My-Tool'"},
           Case{{"ok", "--archetype", "bad", "--type", "worse"},
                "unknown --archetype 'bad'. Use page | skillpack | family."},
           Case{{"ok", "--type", "widget"}, "--type must be one of: app, skill, component, bootstrap (got 'widget')"},
       }) {
    auto r = init(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_json()["data"]["error"], c.error);
  }
  EXPECT_TRUE(fs::is_empty(work()));
  for (const char* slug : {"-", "a--b", "9lives"}) EXPECT_EQ(init({slug, "--type", "component"}).status, 0) << slug;
}

TEST_F(PkgInit, ExistingTargetNeedsForceAndForceKeepsOtherFiles) {
  fs::create_directories(work() / "empty");
  EXPECT_EQ(init({"empty", "--type", "component"}).status, 0);

  fs::create_directories(work() / "full");
  util::write_file_atomic(work() / "full/mine.txt", "keep me");
  util::write_file_atomic(work() / "full/README.md", "old readme");
  util::write_file_atomic(work() / "full/install.sh", "old", 0600);
  auto r = init({"full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], (work() / "full").string() +
                                               " already exists and is not empty. Re-run with --force to scaffold "
                                               "into it.");
  EXPECT_EQ(read("full/README.md"), "old readme");
  EXPECT_FALSE(fs::exists(work() / "full/package.json"));

  r = init({"full", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("full/mine.txt"), "keep me");
  EXPECT_EQ(read("full/README.md").substr(0, 7), "# Full\n");
  struct stat st {};
  ASSERT_EQ(::stat((work() / "full/install.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}
