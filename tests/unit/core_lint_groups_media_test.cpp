// Hero, component, binary, title, readme-shadow, import, licence, discovery,
// skill-placement, executability and hero-allowlist groups, and the order of
// the whole lint.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_runner.hpp"
#include "lint_run.hpp"
#include "core/lint/context.hpp"
#include "core/lint/prepublish.hpp"

using namespace core::lint;
using core::manifest::Manifest;
using testsupport::TempDir;
using testsupport::lint::Files;
using testsupport::lint::Group;
using testsupport::lint::run;
using testsupport::lint::shown;
namespace fs = std::filesystem;

namespace {

using V = std::vector<std::string>;

const std::string k_no_hero =
    "B: No hero. Generate one in Pictavo (vorn-wiki pkg install vorn/pictavo; pose, Generate, save the 2000x1250 PNG "
    "as docs/hero.png) and declare hero: { \"path\": \"docs/hero.png\" } in package.json. New app/skill heroes must be "
    "studio-generated; the server rejects anything else with PICTAVO_REQUIRED. (Republishing from an extracted "
    "tarball? The hero is a page asset excluded via files[], so it is not in the tarball -- copy it back into the "
    "source dir before publishing.)";

} // namespace

TEST(LintHero, PresenceBillboardTextAndViewer) {
  const Json billboard = {{"headline", "Big title"}, {"subhead", "Sub head"}, {"screenshot", "shots/a.png"}};
  struct Case {
    Json manifest;
    Files files;
    V expected;
  };
  const Case cases[] = {
      {{{"type", "app"}, {"hero", {{"path", "docs/hero.png"}}}}, {{"docs/hero.png", "x"}}, {}},
      {{{"type", "app"}, {"hero", {{"path", "docs/hero.png"}}}},
       {{"docs/other-hero.png", "x"}},
       {"B: hero.path \"docs/hero.png\" is declared but the file is missing from the package. Generate it in Pictavo "
        "and save it at that path (new app/skill heroes must carry the studio's provenance stamp)."}},
      {{{"type", "app"}, {"hero", {{"path", "/etc/hostname"}}}},
       {},
       {"B: hero.path \"/etc/hostname\" is declared but the file is missing from the package. Generate it in Pictavo "
        "and save it at that path (new app/skill heroes must carry the studio's provenance stamp)."}},
      {{{"type", "skill"}, {"hero", billboard}},
       {{"shots/a.png", "x"}},
       {"W: hero uses the composed-billboard shape ({ headline, subhead, screenshot }), which is retired for new "
        "app/skill heroes: a NEW page's publish will be rejected with PICTAVO_REQUIRED. Generate the hero in Pictavo "
        "and switch to hero: { \"path\": \"docs/hero.png\" }. Existing pages republishing a grandfathered billboard "
        "are unaffected."}},
      {{{"type", "bootstrap"}, {"hero", billboard}}, {{"shots/a.png", "x"}}, {}},
      {{{"type", "bootstrap"}, {"hero", billboard}},
       {},
       {"B: hero.screenshot \"shots/a.png\" is declared but missing from the package. Add the screenshot file so the "
        "billboard can be composed."}},
      {{{"type", "app"}}, {{"docs/hero.png", "x"}}, {}},
      {{{"type", "app"}}, {{"docs/cover.png", "x"}}, {k_no_hero}},
      {{}, {}, {k_no_hero}},
      {{{"type", "component"}}, {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(group_hero_presence, c.manifest, c.files), c.expected) << c.manifest.dump();

  EXPECT_EQ(run(group_hero_text, {{"type", "component"}, {"hero", {{"headline", "  abc  "}, {"subhead", ""}}}}),
            (V{"B: hero.headline \"  abc  \" is too short: the registry requires a billboard headline of at least 4 "
               "characters and otherwise rejects the publish with a misleading \"a hero is required\" error.",
               "B: hero.subhead \"\" is too short: the registry requires a meaningful billboard subhead (at least 4 "
               "characters)."}));
  EXPECT_EQ(run(group_hero_text, {{"hero", {{"headline", "ab"}}}}), V{});
  EXPECT_EQ(
      run(group_hero_text, {{"hero", {{"headline", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, {"subhead", "long enough"}}}}),
      V{});

  auto viewer = [](const Json& v) { return Json{{"type", "component"}, {"component", {{"viewer_3d", v}}}}; };
  const std::string repeat = "W: component.viewer_3d.repeat must be an integer 1-10; anything else is ignored.";
  EXPECT_EQ(run(group_viewer, viewer(Json::parse(R"({"repeat": 3.0, "ground": "false", "shadow": false})"))),
            (V{"W: component.viewer_3d.shadow is not a supported key and is ignored. The supported set is: ground, "
               "animate, loop, repeat.",
               "W: component.viewer_3d.ground is the string \"false\", not a boolean -- a non-empty string is truthy, "
               "so this silently does the opposite of \"false\". Use a real JSON boolean.",
               repeat}));
  for (const char* bad : {"0", "11", "-1", "\"3\"", "1e1", "null"})
    EXPECT_EQ(run(group_viewer, viewer(Json::parse(std::string("{\"repeat\": ") + bad + "}"))), V{repeat}) << bad;
  EXPECT_EQ(run(group_viewer, viewer(Json::parse(R"({"repeat": 10, "loop": true})"))), V{});
  EXPECT_EQ(run(group_viewer, viewer(Json::array({1}))), V{});
  EXPECT_EQ(run(group_viewer, {{"type", "app"}, {"component", {{"viewer_3d", {{"shadow", 1}}}}}}), V{});
}

TEST(LintComponent, CompletenessAndSheets) {
  const std::string sym =
      "W: component has no schematic symbol (.kicad_sym): the wiki page won't show the symbol viewer.";
  const std::string fp =
      "W: component has no PCB footprint (.kicad_mod): the wiki page won't show the footprint viewer.";
  const std::string step = "W: component has a STEP model but no .glb: the wiki 3D viewer needs GLB. Convert it (e.g. "
                           "via step2glb) before publishing.";
  const std::string no3d = "B: component has no 3D source (.glb or .step/.stp): components must ship a 3D model.";
  const std::string board = "W: component has no board/layout (.kicad_pcb or .brd): nobody can reproduce or re-fab the "
                            "design from this page.";
  const std::string sch = "W: component has no schematic (.kicad_sch or .sch): the design can't be reviewed or reused, "
                          "only the symbol/footprint can.";
  const std::string meta =
      "W: component has no footprint/symbol metadata (<name>_footprint.json / <name>_symbol.json): "
      "per-pad wire-attach data rides this, so importers can't place it programmatically.";
  const Json component = {{"type", "component"}};
  EXPECT_EQ(run(group_component, component,
                {{"Part.kicad_sym", ""},
                 {"Part.kicad_mod", ""},
                 {"part.STEP", ""},
                 {"part.kicad_pcb", ""},
                 {"part.kicad_sch", ""},
                 {"x/part_footprint.json", "{}"}}),
            V{step});
  EXPECT_EQ(run(group_component, component, {{"part.glb", ""}}), (V{sym, fp, board, sch, meta}));
  EXPECT_EQ(run(group_component, component, {{"a.brd", ""}, {"b.sch", ""}, {"c_symbol.json", "{}"}}),
            (V{sym, fp, no3d}));
  EXPECT_EQ(run(group_component, {{"type", "component"}, {"confirmed_partial_component", true}}), V{});
  EXPECT_EQ(run(group_component, {{"type", "component"}, {"confirmed_partial_component", "true"}}, {{"a.stp", ""}}),
            (V{sym, fp, step, board, sch, meta}));
  {
    TempDir dir;
    dir.write(".vornignore", "*.glb\n");
    EXPECT_EQ(run(group_component, component, {{"p.glb", ""}, {"p.kicad_sym", ""}, {"p.kicad_mod", ""}}, dir),
              (V{no3d, board, sch, meta}));
  }

  auto gap = [](int i, const std::string& label) {
    char img[64];
    std::snprintf(img, sizeof img, "render/sheet-%03d.svg", i);
    return "W: SHEETS_MANIFEST_MISMATCH: render/manifest.json sheets[" + std::to_string(i) + "] (\"" + label +
           "\") has no matching " + img + "; the Schematics section will render a gap there.";
  };
  auto extra = [](const std::string& idx, int n) {
    return "W: SHEETS_MANIFEST_MISMATCH: render/sheet-" + idx + ".svg exists but sheets[] has only " +
           std::to_string(n) + " entries; it will not be labeled or shown.";
  };
  const Json both = {{"type", "component"}, {"confirmed_partial_component", true}};
  EXPECT_EQ(
      run(group_sheets, both, {{"render/manifest.json", R"({"sheets": ["Power", 7]})"}, {"render/sheet-000.svg", ""}}),
      V{gap(1, "?")});
  EXPECT_EQ(run(group_sheets, both,
                {{"render/manifest.json", R"({"sheets": ["Main"]})"},
                 {"render/sheet-000.svg", ""},
                 {"render/sheet-001.svg", ""},
                 {"render/sheet-003.svg", ""}}),
            V{extra("001", 1)});
  EXPECT_EQ(run(group_sheets, both, {{"render/manifest.json", R"({"sheets": []})"}, {"render/sheet-000.svg", ""}}),
            V{});
  EXPECT_EQ(run(group_sheets, both, {{"render/manifest.json", "{oops"}}),
            V{"W: SHEETS_MANIFEST_MISMATCH: render/manifest.json is not valid JSON; the schematic viewer cannot read "
              "it."});
  EXPECT_EQ(run(group_sheets, {{"type", "app"}}, {{"render/manifest.json", "{oops"}}), V{});
}

TEST(LintBinaries, ExtensionsAndMagic) {
  TempDir dir;
  dir.write("tool.exe", "MZ rest");
  dir.write("lib.so", "\x7f"
                      "ELF");
  dir.write("docs/a.png", "png");
  dir.write("data.tar.gz", "gz");
  dir.write("bin/tool", std::string("\x7f"
                                    "ELF\x02\x01",
                                    6));
  dir.write("fat", "\xCA\xFE\xBA\xBE");
  dir.write("mz", "MZ");
  dir.write("short", "\x7f"
                     "EL");
  auto found = run(group_binary_in_repo, {}, {}, dir);
  EXPECT_EQ(found,
            V{"W: BINARY_IN_REPO: 3 binary/archive/installer file(s) are about to ship in the install tarball:\n"
              "      data.tar.gz\n      lib.so\n      tool.exe\n"
              "    The tarball is only the install payload (manifest + install scripts + skills). A downloadable "
              "binary or installer -- Windows, macOS, or Linux -- is a RELEASE asset (vorn-wiki release upload "
              "<ref> <ver> <file> --platform <windows|macos|linux>), never tarball content; the repo is for "
              "source and README images. 1 of these are Windows/macOS installers or platform packages "
              "(tool.exe) -- those ESPECIALLY do not belong in a tarball; they are downloads."});
  auto release = [](const std::string& path, const std::string& kind, const std::string& platform) {
    return "W: PKG_VS_RELEASE: " + path + " is a " + kind +
           " binary sitting in the install tarball. The tarball is only the install payload (manifest + install "
           "scripts + skills); every downloadable binary -- Windows/macOS/Linux -- and every installer is a RELEASE "
           "asset, not tarball content. Ship it with `vorn-wiki release upload <owner>/<slug>@<version> " +
           path + " --platform " + platform + "`.";
  };
  EXPECT_EQ(run(group_pkg_vs_release, {}, {}, dir),
            (V{release("bin/tool", "Linux ELF", "linux"), release("fat", "macOS Mach-O", "macos"),
               release("lib.so", "Linux ELF", "linux"), release("mz", "Windows PE/.exe", "windows"),
               release("tool.exe", "Windows PE/.exe", "windows")}));

  // Counts beyond the listing limits: twelve archives list ten; seven installers name five.
  TempDir many;
  for (int i = 0; i < 12; ++i)
    many.write("z" + std::to_string(100 + i) + ".zip", "");
  for (int i = 0; i < 7; ++i)
    many.write("i" + std::to_string(i) + ".MSI", "");
  many.write("app", "");
  auto big = run(group_binary_in_repo, {}, {}, many);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_NE(big[0].find("BINARY_IN_REPO: 20 binary"), std::string::npos);
  EXPECT_NE(big[0].find("\n      app\n      i0.MSI\n"), std::string::npos);
  EXPECT_NE(big[0].find("      z101.zip\n    The"), std::string::npos) << big[0]; // tenth listed, z102 not
  EXPECT_NE(big[0].find(" 8 of these are Windows/macOS installers or platform packages (app, i0.MSI, i1.MSI, i2.MSI, "
                        "i3.MSI) --"),
            std::string::npos)
      << big[0];
}

TEST(LintMetadata, TitleShadowImportsAndLicence) {
  auto title = [](const std::string& t, const std::string& s) {
    return "W: TITLE_IS_SLUG: the display title \"" + t +
           "\" looks like a raw slug. Use a human title (Title Case, keep the Vorn prefix, expand initialisms like "
           "USB/EDA/KiCad), e.g. \"" +
           s + "\". This text is shown on the page header, homepage, and in search.";
  };
  struct Title {
    Json manifest;
    V expected;
  };
  const Title titles[] = {
      {{{"title", 5}, {"displayName", "my-widget"}, {"slug", "my-usb-widget"}}, {title("my-widget", "My USB Widget")}},
      {{{"title", 5}, {"displayName", "my-widget"}}, {title("my-widget", "My Widget")}},
      {{{"title", "My-Widget"}, {"slug", "my-widget"}}, {title("My-Widget", "My Widget")}},
      {{{"title", "My Widget"}, {"slug", "my-widget"}}, {}},
      {{{"title", "widget"}, {"slug", "gadget"}}, {}},
      {{{"title", "widget"}, {"slug", "WIDGET"}}, {title("widget", "Widget")}},
      {{{"title", "Vorn Tools"}, {"slug", "vorn-tools"}}, {}},
      {{{"name", " VORN-Tools "}, {"slug", "vorn-kicad-lbr"}}, {title("VORN-Tools", "Vorn KiCad Library")}},
      {{{"title", "   "}, {"slug", "x"}}, {}},
  };
  for (const auto& t : titles)
    EXPECT_EQ(run(group_title_is_slug, t.manifest), t.expected) << t.manifest.dump();

  const std::string shadow =
      "W: README_SHADOWED: both README.md and readme.html are in the publish tree. readme.html "
      "is what renders on the page, so edits to README.md will not be visible. Edit readme.html, "
      "or remove it to fall back to README.md.";
  EXPECT_EQ(run(group_readme_shadowed, {}, {{"README.md", ""}, {"README.html", ""}}), V{shadow});
  EXPECT_EQ(run(group_readme_shadowed, {}, {{"readme.public.html", ""}}), V{});
  EXPECT_EQ(run(group_readme_shadowed, {}, {{"README.md", ""}, {"readme.private.html", ""}}), V{});

  const std::string licence = "W: LICENSE_VISIBILITY_MISMATCH: tagged \"open-source\" but there is no LICENSE file in "
                              "the package. Add a LICENSE so the terms are explicit, or drop the open-source tag.";
  EXPECT_EQ(run(group_license_file, {{"tags", {"OSS"}}}, {{"LICENSE.txt", ""}}), V{});
  EXPECT_EQ(run(group_license_file, {{"tags", {"open-source"}}}, {{"COPYING.md", ""}}), V{licence});
  EXPECT_EQ(run(group_license_file, {{"tags", {"open-source"}}}, {{"Licence", ""}}), V{});
  EXPECT_EQ(run(group_license_file, {{"tags", {"open-source", "proprietary"}}}), V{});

  auto deps = [](const std::string& names, std::size_t n) {
    return "W: DEPS_UNDECLARED: " + std::to_string(n) +
           " imported module(s) are not declared in dependencies: " + names +
           ". Declare each as an owner-qualified dependency (<owner>/<slug>) or remove the import. (Relative paths "
           "and built-ins are ignored; globally-provided modules may be false positives.)";
  };
  EXPECT_EQ(
      run(group_deps_undeclared, {{"dependencies", {{"acme/requests", "^1"}, {"Vorn/Core", "1"}}}},
          {{"a.py", "from requests import get\nimport numpy.linalg as la\nimport os, sys\nfrom . import x\n"
                    "from .util import y\nimport q\nimport CORE\n"},
           {"b.js", "const a = require('./lib');\nimport fs from 'fs';\nimport p from 'node:path';\n"
                    "import s from '@scope/pkg/sub';\nimport React from 'React';\nimport t from '@types/node/x.d.ts'"},
           {"c.ts", "import r from \"react\"; const l = await import('lodash/fp');"},
           {"d.txt", "import notscanned"}}),
      V{deps("@scope/pkg, @types/node, React, lodash, numpy", 5)});
  {
    Files files;
    std::string body;
    for (char ch = 'a'; ch < 'a' + 20; ++ch)
      body += std::string("import ") + ch + ch + "\n";
    EXPECT_EQ(run(group_deps_undeclared, {{"dependencies", {"aa"}}}, {{"m.py", body + "import ZZ\n"}}),
              V{deps("ZZ, aa, bb, cc, dd, ee, ff, gg, hh, ii, jj, kk, ll, mm, nn", 21)});
  }
  {
    TempDir dir;
    dir.write("big.js", std::string(2 * 1048576, ' ') + "require('leftpad')");
    dir.write("ignored/x.js", "require('leftpad')");
    dir.write(".vornignore", "ignored/\n");
    EXPECT_EQ(run(group_deps_undeclared, {}, {}, dir), V{});
  }
}

TEST(LintPlacement, DiscoverySkillsExecutabilityAndHeroAllowlist) {
  const std::string triggers =
      "W: no discovery_triggers: add a few short everyday phrasings a user would actually say "
      "(e.g. \"connect via rustdesk\", \"remote into my machine\") to page.json -- without them "
      "this app/skill is unfindable in discovery search.";
  const std::string pitch = "W: no discovery_pitch: add a one-line \"when to use this\" to page.json.";
  const std::string prompts = "W: no sample_prompts: add a few { label, prompt } objects to page.json (label = short "
                              "button text, prompt = a real user utterance).";
  EXPECT_EQ(run(group_discovery, {{"type", "app"}}), (V{triggers, pitch, prompts}));
  EXPECT_EQ(run(group_discovery, {{"type", "component"}}), V{});
  EXPECT_EQ(
      run(group_discovery,
          {{"type", "skill"}, {"discovery_triggers", {1}}, {"discovery_pitch", 3}, {"sample_prompts", Json::array()}}),
      (V{pitch, "W: sample_prompts is empty: add a few { label, prompt } objects."}));
  EXPECT_EQ(run(group_discovery, {{"type", "skill"},
                                  {"discovery_triggers", {"x"}},
                                  {"discovery_pitch", " p "},
                                  {"sample_prompts", Json::parse(R"([{"label": "a", "prompt": "b"}, "bare",
                                                                     {"label": "a", "prompt": "  "}, {"label": "a"}])")}}),
            V{"B: sample_prompts entries must be { label, prompt } objects, not bare strings or partial objects (a "
              "string renders as [object Object] on the page). Fix entries at index: 1, 2, 3."});

  auto placed = [](const std::string& dir, const std::string& kind, const std::string& phrase,
                   const std::string& target) {
    return "B: skills/" + dir + " reads like a " + kind + " skill (its description mentions \"" + phrase +
           "\"), but skills/ SHIPS in the install tarball to every user. Move it to " + target +
           " (it stays on the page as source but never installs). If it really is a user skill, confirm it by adding "
           "\"" +
           dir + "\" to `confirmed_user_skills` in package.json (or publish with --skip-lint).";
  };
  const Files skills = {
      {"skills/release-tool/SKILL.md", "---\nname: rt\ndescription: Use this to cut a release and run tests\n---\n"},
      {"skills/b-dev/SKILL.md", "---\nname: Pytest helper\ndescription: x\n---\n"},
      {"skills/a-dev/SKILL.md", "---\nname: bench-runner\ndescription: Run the Benchmark\n---\n"},
      {"skills/c-user/SKILL.md", "---\nname: bench-runner\ndescription: nothing here\n---\n"},
      {"skills/d-nofm/SKILL.md", "run tests"},
      {"skills/e-none/README.md", "run tests"},
  };
  EXPECT_EQ(run(group_skill_placement, {{"type", "app"}}, skills),
            (V{placed("a-dev", "DEV", "benchmark", "dev-skills/"), placed("b-dev", "DEV", "pytest", "dev-skills/"),
               placed("release-tool", "PUBLISH", "cut a release", "publish-skills/")}));
  EXPECT_EQ(
      run(group_skill_placement, {{"type", "skill"}, {"confirmed_user_skills", {"release-tool", "a-dev", 3}}}, skills),
      V{placed("b-dev", "DEV", "pytest", "dev-skills/")});
  EXPECT_EQ(run(group_skill_placement, {{"type", "bootstrap"}}, skills), V{});

  auto exec = [](const std::string& p) {
    return "W: " + p +
           " is not executable. The tarball preserves file modes, so every install ships it un-runnable "
           "(Permission denied). Fix: chmod +x " +
           p;
  };
  {
    TempDir dir;
    dir.write("install.sh", "x", fs::perms(0644));
    dir.write("uninstall.sh", "x", fs::perms(0654));
    dir.write("bin/run.sh", "x", fs::perms(0600));
    dir.write("bin/ok", "x", fs::perms(0744));
    dir.write("real", "x", fs::perms(0600));
    fs::create_symlink("../real", dir.path() / "bin/link");
    fs::create_symlink("../ok-target", dir.path() / "bin/dangling");
    fs::create_directories(dir.path() / "bin/sub");
    EXPECT_EQ(
        run(group_executability,
            {{"scripts", {{"install", "././install.sh"}, {"uninstall", "uninstall.sh"}, {"postinstall", "real"}}}}, {},
            dir),
        (V{exec("bin/link"), exec("bin/run.sh"), exec("install.sh")}));
    EXPECT_EQ(run(group_executability, {{"scripts", {{"install", "bash ./install.sh"}, {"uninstall", "bin/run.sh"}}}},
                  {}, dir),
              (V{exec("bin/link"), exec("bin/run.sh")}));
    EXPECT_EQ(run(group_executability, {{"scripts", {{"install", "missing.sh"}}}}, {}, dir),
              (V{exec("bin/link"), exec("bin/run.sh")}));
  }

  auto hero = [](const std::string& p) {
    return "W: HERO_NOT_IN_FILES: hero \"" + p +
           "\" is declared but the files[] allowlist does not match it, so the tarball ships without it (dropped "
           "before "
           "the media policy even sees it, excluded_media stays empty). A NEW page's first publish then fails "
           "PICTAVO_REQUIRED with no hero at all. Add \"" +
           p + "\" or its folder glob to files[].";
  };
  const Files media = {{"docs/hero.png", "x"}, {"shots/a.png", "x"}};
  EXPECT_EQ(run(group_hero_not_in_files, {{"files", {"bin/**", "README.md"}}, {"hero", {{"path", "./docs/hero.png"}}}},
                media),
            V{hero("docs/hero.png")});
  EXPECT_EQ(run(group_hero_not_in_files, {{"files", {"docs/**"}}, {"hero", {{"path", "./docs/hero.png"}}}}, media),
            V{});
  EXPECT_EQ(run(group_hero_not_in_files,
                {{"files", Json::array()}, {"hero", {{"screenshot", "shots/a.png"}, {"path", "docs/hero.png"}}}},
                media),
            (V{hero("docs/hero.png"), hero("shots/a.png")}));
  EXPECT_EQ(run(group_hero_not_in_files, {{"hero", {{"path", "docs/hero.png"}}}}, media), V{});
  EXPECT_EQ(run(group_hero_not_in_files, {{"files", {"x"}}, {"hero", {{"path", "docs/missing.png"}}}}, media), V{});
}

TEST(LintOrder, GroupsRunInOrderAndGatesFollowTheType) {
  auto first_words = [](const Findings& fs) {
    V out;
    for (const auto& f : fs)
      out.push_back(f.message.substr(0, f.message.find_first_of(" :")));
    return out;
  };
  struct Case {
    Json manifest;
    V expected;
  };
  const Case cases[] = {
      // app: README (1), SKILL.md (3), tags (8), hero (9), discovery (23) x3
      {{{"type", "app"}}, {"README.md", "app", "No", "No", "no", "no", "no"}},
      {{{"type", "bootstrap"}}, {"README.md", "No"}},
      // component: no hero group; completeness warnings (13)
      {{{"type", "component"}, {"tags", {"x"}}},
       {"README.md", "component", "component", "component", "component", "component", "component"}},
      {{{"type", 3}}, {"README.md", "No", "No"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("package.json", c.manifest.dump());
    EXPECT_EQ(first_words(run_pre_publish(dir.path(), Manifest{"package.json", c.manifest})), c.expected)
        << c.manifest.dump();
  }
}
