// Title, readme-shadow, import, licence, discovery, skill-placement,
// executability and hero-allowlist check groups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_runner.hpp"
#include "core/lint/context.hpp"
#include "lint_run.hpp"

using namespace core::lint;
using testsupport::TempDir;
using testsupport::lint::Files;
using testsupport::lint::run;
namespace fs = std::filesystem;

namespace {

using V = std::vector<std::string>;

}  // namespace

// Each block runs one lint group on an in-memory manifest (plus a file list or a temporary folder)
// and compares the whole finding lines, so any wording change in a group must be copied here.
TEST(LintMetadata, TitleShadowImportsAndLicence) {
  // Builds the TITLE_IS_SLUG text: t is the title as found (trimmed, per the name row) and s is
  // the suggested human title.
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
  // A non-string title falls back to displayName, or to a trimmed name. The suggestion comes from
  // the slug when there is one ("my-usb-widget" gives "My USB Widget") and from the title
  // otherwise. "widget" is flagged against slug "WIDGET" but not against "gadget", so the slug
  // comparison ignores case. A blank title is never flagged.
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
  // The dumped manifest names the failing row.
  for (const auto& t : titles) EXPECT_EQ(run(group_title_is_slug, t.manifest), t.expected) << t.manifest.dump();

  const std::string shadow =
      "W: README_SHADOWED: both README.md and readme.html are in the publish tree. readme.html "
      "is what renders on the page, so edits to README.md will not be visible. Edit readme.html, "
      "or remove it to fall back to README.md.";
  // README.html matches the lowercase readme.html named in the message, so the name check ignores
  // case.
  EXPECT_EQ(run(group_readme_shadowed, {}, {{"README.md", ""}, {"README.html", ""}}), V{shadow});
  // Neither this row nor the next has a plain readme.html: a suffixed html name never shadows,
  // with or without README.md beside it.
  EXPECT_EQ(run(group_readme_shadowed, {}, {{"readme.public.html", ""}}), V{});
  EXPECT_EQ(run(group_readme_shadowed, {}, {{"README.md", ""}, {"readme.private.html", ""}}), V{});

  const std::string licence = "W: LICENSE_VISIBILITY_MISMATCH: tagged \"open-source\" but there is no LICENSE file in "
                              "the package. Add a LICENSE so the terms are explicit, or drop the open-source tag.";
  // OSS counts as an open-source tag (see the LicenseTag table), and LICENSE.txt satisfies it.
  EXPECT_EQ(run(group_license_file, {{"tags", {"OSS"}}}, {{"LICENSE.txt", ""}}), V{});
  // COPYING.md is not taken as a licence file.
  EXPECT_EQ(run(group_license_file, {{"tags", {"open-source"}}}, {{"COPYING.md", ""}}), V{licence});
  // The British spelling with no extension is accepted.
  EXPECT_EQ(run(group_license_file, {{"tags", {"open-source"}}}, {{"Licence", ""}}), V{});
  // With both tags the licence stance reads as closed, so no file is needed even though none is
  // present.
  EXPECT_EQ(run(group_license_file, {{"tags", {"open-source", "proprietary"}}}), V{});

  // n is the full count of undeclared modules, while names is the comma-joined list that is shown.
  auto deps = [](const std::string& names, std::size_t n) {
    return "W: DEPS_UNDECLARED: " + std::to_string(n) +
           " imported module(s) are not declared in dependencies: " + names +
           ". Declare each as an owner-qualified dependency (<owner>/<slug>) or remove the import. (Relative paths "
           "and built-ins are ignored; globally-provided modules may be false positives.)";
  };
  // requests matches the slug half of acme/requests, and CORE matches Vorn/Core ignoring case.
  // numpy.linalg and lodash/fp reduce to their top module, while scoped names keep two pieces
  // (@scope/pkg, @types/node). os, sys, fs, node:path and relative imports are skipped, and d.txt
  // is not scanned. Names come sorted bytewise, and react from c.ts adds no second entry beside
  // React.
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
    // Twenty imports, aa through tt, one per line.
    for (char ch = 'a'; ch < 'a' + 20; ++ch) body += std::string("import ") + ch + ch + "\n";
    // A bare "aa" in array form does not declare aa, so it is still reported. All 21 modules
    // (twenty plus ZZ) are counted, but only the first 15 in sorted order are listed, with ZZ
    // first because uppercase sorts before lowercase.
    EXPECT_EQ(run(group_deps_undeclared, {{"dependencies", {"aa"}}}, {{"m.py", body + "import ZZ\n"}}),
              V{deps("ZZ, aa, bb, cc, dd, ee, ff, gg, hh, ii, jj, kk, ll, mm, nn", 21)});
  }
  {
    TempDir dir;
    // The require sits after 2 MiB of spaces. With no dependencies declared leftpad would
    // otherwise be reported, yet the expected result is empty.
    dir.write("big.js", std::string(2 * 1048576, ' ') + "require('leftpad')");
    dir.write("ignored/x.js", "require('leftpad')");
    // The ignore file keeps ignored/x.js out of the scan.
    dir.write(".vornignore", "ignored/\n");
    EXPECT_EQ(run(group_deps_undeclared, {}, {}, dir), V{});
  }
}

// Covers the discovery fields, skill placement, script executability and hero allowlist groups,
// each gated by the manifest type.
TEST(LintPlacement, DiscoverySkillsExecutabilityAndHeroAllowlist) {
  const std::string triggers =
      "W: no discovery_triggers: add a few short everyday phrasings a user would actually say "
      "(e.g. \"connect via rustdesk\", \"remote into my machine\") to page.json -- without them "
      "this app/skill is unfindable in discovery search.";
  const std::string pitch = "W: no discovery_pitch: add a one-line \"when to use this\" to page.json.";
  const std::string prompts = "W: no sample_prompts: add a few { label, prompt } objects to page.json (label = short "
                              "button text, prompt = a real user utterance).";
  // An app missing all three fields gets three warnings, in trigger, pitch, prompt order.
  EXPECT_EQ(run(group_discovery, {{"type", "app"}}), (V{triggers, pitch, prompts}));
  // A component is not checked for discovery.
  EXPECT_EQ(run(group_discovery, {{"type", "component"}}), V{});
  // Any array satisfies discovery_triggers, even one of numbers. A non-string pitch counts as
  // absent, and an empty prompts array gets its own message.
  EXPECT_EQ(
      run(group_discovery,
          {{"type", "skill"}, {"discovery_triggers", {1}}, {"discovery_pitch", 3}, {"sample_prompts", Json::array()}}),
      (V{pitch, "W: sample_prompts is empty: add a few { label, prompt } objects."}));
  // Index 0 is complete, 1 is a bare string, 2 has a blank prompt and 3 has no prompt, so all
  // three go into one blocker finding. " p " passes as a pitch.
  EXPECT_EQ(run(group_discovery, {{"type", "skill"},
                                  {"discovery_triggers", {"x"}},
                                  {"discovery_pitch", " p "},
                                  {"sample_prompts", Json::parse(R"([{"label": "a", "prompt": "b"}, "bare",
                                                                     {"label": "a", "prompt": "  "}, {"label": "a"}])")}}),
            V{"B: sample_prompts entries must be { label, prompt } objects, not bare strings or partial objects (a "
              "string renders as [object Object] on the page). Fix entries at index: 1, 2, 3."});

  // kind and target pair up as DEV with dev-skills/ or PUBLISH with publish-skills/, and phrase is
  // the matched words in lower case.
  auto placed = [](const std::string& dir, const std::string& kind, const std::string& phrase,
                   const std::string& target) {
    return "B: skills/" + dir + " reads like a " + kind + " skill (its description mentions \"" + phrase +
           "\"), but skills/ SHIPS in the install tarball to every user. Move it to " + target +
           " (it stays on the page as source but never installs). If it really is a user skill, confirm it by adding "
           "\"" +
           dir + "\" to `confirmed_user_skills` in package.json (or publish with --skip-lint).";
  };
  // Front-matter name and description are both searched, ignoring case: b-dev hits "pytest"
  // through its name and a-dev hits "benchmark" through its description. bench-runner alone
  // matches nothing. A SKILL.md without front matter and a folder without SKILL.md are never
  // flagged. release-tool, whose description also says "run tests", is reported as PUBLISH.
  const Files skills = {
      {"skills/release-tool/SKILL.md", "---\nname: rt\ndescription: Use this to cut a release and run tests\n---\n"},
      {"skills/b-dev/SKILL.md", "---\nname: Pytest helper\ndescription: x\n---\n"},
      {"skills/a-dev/SKILL.md", "---\nname: bench-runner\ndescription: Run the Benchmark\n---\n"},
      {"skills/c-user/SKILL.md", "---\nname: bench-runner\ndescription: nothing here\n---\n"},
      {"skills/d-nofm/SKILL.md", "run tests"},
      {"skills/e-none/README.md", "run tests"},
  };
  // Findings come sorted by folder name.
  EXPECT_EQ(run(group_skill_placement, {{"type", "app"}}, skills),
            (V{placed("a-dev", "DEV", "benchmark", "dev-skills/"), placed("b-dev", "DEV", "pytest", "dev-skills/"),
               placed("release-tool", "PUBLISH", "cut a release", "publish-skills/")}));
  // confirmed_user_skills silences the folders it names; the number 3 in it is ignored.
  EXPECT_EQ(
      run(group_skill_placement, {{"type", "skill"}, {"confirmed_user_skills", {"release-tool", "a-dev", 3}}}, skills),
      V{placed("b-dev", "DEV", "pytest", "dev-skills/")});
  // A bootstrap package gets no placement findings.
  EXPECT_EQ(run(group_skill_placement, {{"type", "bootstrap"}}, skills), V{});

  // p is the path relative to the package root.
  auto exec = [](const std::string& p) {
    return "W: " + p +
           " is not executable. The tarball preserves file modes, so every install ships it un-runnable "
           "(Permission denied). Fix: chmod +x " +
           p;
  };
  {
    // uninstall.sh at 0654 has only the group execute bit and is accepted, so any execute bit is
    // enough. bin/link is judged by the 0600 mode of its target real. The dangling link and the
    // bin/sub folder produce nothing.
    TempDir dir;
    dir.write("install.sh", "x", fs::perms(0644));
    dir.write("uninstall.sh", "x", fs::perms(0654));
    dir.write("bin/run.sh", "x", fs::perms(0600));
    dir.write("bin/ok", "x", fs::perms(0744));
    dir.write("real", "x", fs::perms(0600));
    fs::create_symlink("../real", dir.path() / "bin/link");
    fs::create_symlink("../ok-target", dir.path() / "bin/dangling");
    fs::create_directories(dir.path() / "bin/sub");
    // "././install.sh" is reported as install.sh. real, named only by postinstall, is not checked.
    // Results come sorted by path.
    EXPECT_EQ(
        run(group_executability,
            {{"scripts", {{"install", "././install.sh"}, {"uninstall", "uninstall.sh"}, {"postinstall", "real"}}}}, {},
            dir),
        (V{exec("bin/link"), exec("bin/run.sh"), exec("install.sh")}));
    // Run through bash, install.sh needs no execute bit and drops out. bin/run.sh, also named by
    // uninstall, is reported once.
    EXPECT_EQ(run(group_executability, {{"scripts", {{"install", "bash ./install.sh"}, {"uninstall", "bin/run.sh"}}}},
                  {}, dir),
              (V{exec("bin/link"), exec("bin/run.sh")}));
    // A script path that does not exist produces nothing, while every file under bin/ is still
    // checked.
    EXPECT_EQ(run(group_executability, {{"scripts", {{"install", "missing.sh"}}}}, {}, dir),
              (V{exec("bin/link"), exec("bin/run.sh")}));
  }

  // p is the hero path with any leading "./" removed.
  auto hero = [](const std::string& p) {
    return "W: HERO_NOT_IN_FILES: hero \"" + p +
           "\" is declared but the files[] allowlist does not match it, so the tarball ships without it (dropped "
           "before "
           "the media policy even sees it, excluded_media stays empty). A NEW page's first publish then fails "
           "PICTAVO_REQUIRED with no hero at all. Add \"" +
           p + "\" or its folder glob to files[].";
  };
  const Files media = {{"docs/hero.png", "x"}, {"shots/a.png", "x"}};
  // An allowlist with no docs/ entry drops the hero.
  EXPECT_EQ(run(group_hero_not_in_files, {{"files", {"bin/**", "README.md"}}, {"hero", {{"path", "./docs/hero.png"}}}},
                media),
            V{hero("docs/hero.png")});
  EXPECT_EQ(run(group_hero_not_in_files, {{"files", {"docs/**"}}, {"hero", {{"path", "./docs/hero.png"}}}}, media),
            V{});
  // An empty files[] matches nothing, so both hero fields are reported, sorted by path rather than
  // by field order.
  EXPECT_EQ(run(group_hero_not_in_files,
                {{"files", Json::array()}, {"hero", {{"screenshot", "shots/a.png"}, {"path", "docs/hero.png"}}}},
                media),
            (V{hero("docs/hero.png"), hero("shots/a.png")}));
  // Without a files key no allowlist applies.
  EXPECT_EQ(run(group_hero_not_in_files, {{"hero", {{"path", "docs/hero.png"}}}}, media), V{});
  // A hero that is not among the package files is not reported by this group.
  EXPECT_EQ(run(group_hero_not_in_files, {{"files", {"x"}}, {"hero", {{"path", "docs/missing.png"}}}}, media), V{});
}
