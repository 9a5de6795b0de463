// README, files entries, SKILL.md frontmatter and version, install script,
// tag and README media check groups, each over a small package built in a
// temporary folder.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "core/lint/context.hpp"
#include "core/lint/patterns.hpp"
#include "core/lint/prepublish.hpp"
#include "lint_run.hpp"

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

// Longer than the 200-character minimum named in the README messages, so cases using it pass the
// length check.
const std::string k_long(210, 'x');
const std::string k_required = "B: README.md is required to publish: add one describing the package. It renders under "
                               "any readme.html and is what search indexing and non-HTML contexts read.";
const std::string k_private = "W: A readme.private.* only renders for authorized viewers (owner/org members), like "
                              "private source. The public Overview shows the public/bare readme.";
const std::string k_no_shots =
    "W: README.md has no inline screenshots. Visual context dramatically improves discoverability.";

}  // namespace

TEST(LintReadme, PresenceLengthPrivateNoteAndImages) {
  struct Case {
    Json manifest;
    Files files;
    V expected;
  };
  // The lookup accepts "Readme.md", and a private readme alone does not stand in for README.md.
  // Length is counted after trimming surrounding whitespace, and in characters rather than bytes:
  // 100 letters, 50 inner spaces and seven bytes forming three characters give 153. A
  // whitespace-only README is a blocker rather than a short one. For an app, an HTML img tag still
  // draws the screenshot warning.
  const Case cases[] = {
      {{{"type", "app"}}, {{"readme.private.md", k_long}}, {k_required}},
      {{{"type", "cli"}},
       {{"README.md", "\n  short  \n"}, {"readme.private.md", "x"}},
       {k_private, "W: README.md is only 5 chars; aim for at least 200 with a real description and examples."}},
      {{}, {{"README.md", "  \n\t"}}, {"B: README.md is empty: it must describe the package to publish."}},
      {{},
       {{"README.md", "\n\n" + std::string(199, 'a') + "\n\n"}},
       {"W: README.md is only 199 chars; aim for at least 200 with a real description and examples."}},
      {{},
       {{"README.md", std::string(100, 'a') + std::string(50, ' ') + "\xC3\xA9\xC3\xA9\xE2\x82\xAC"}},
       {"W: README.md is only 153 chars; aim for at least 200 with a real description and examples."}},
      {{{"type", "app"}}, {{"README.md", k_long + "<img src=a.png>"}}, {k_no_shots}},
      {{{"type", "skill"}}, {{"Readme.md", k_long + "![a](b.png)"}}, {}},
      {{{"type", "component"}}, {{"README.md", k_long}}, {}},
  };
  // Every case has at least one file, since the failure message prints the first name.
  for (const auto& c : cases)
    EXPECT_EQ(run(group_readme, c.manifest, c.files), c.expected) << c.manifest.dump() << " " << c.files[0].first;

  // Groups 10, 11 and 15 read README.md by exact name only.
  struct Media {
    Json manifest;
    Files files;
    V images, video, hero;
  };
  const std::string one_img = "W: README has only 1 inline image(s). Add 2+ screenshots of the tool in action "
                              "(empty/loaded/error states), sized to 760px.";
  const std::string no_video = "W: README has no video. A walkthrough with voiceover and chapters dramatically "
                               "improves a listing; record one and embed it.";
  // Builds the expected warning for hero path h, as declared in the manifest or as written in the
  // README.
  auto hero_in = [](const std::string& h) {
    return "W: HERO_IN_README: the hero image (" + h +
           ") is embedded in README.md, but the page renders the hero above the README automatically. Drop it "
           "from the body and use other screenshots.";
  };
  // A single image warns for an app, and the YouTube link leaves no video warning; <video>, .mp4,
  // vimeo and <iframe likewise leave none. A "Readme.md" spelling or a bootstrap type yields
  // nothing. A hero reference in another folder is flagged for Hero-Main.png but not for
  // shot1.png. Without a declared hero, the last two cases differ only in the letter case of the
  // reference, and only the one not matching the file on disk is flagged.
  const Media media[] = {
      {{{"type", "app"}}, {{"README.md", "<img src=x> see https://YouTube.com/x"}}, {one_img}, {}, {}},
      {{{"type", "app"}}, {{"Readme.md", "nothing"}}, {}, {}, {}},
      {{{"type", "bootstrap"}}, {{"README.md", "nothing"}}, {}, {}, {}},
      {{}, {{"README.md", "![a](x) ![b](y)"}}, {}, {no_video}, {}},
      {{{"hero", {{"screenshot", "screenshots/Hero-Main.png"}}}},
       {{"README.md", "![h](screenshots/Hero-Main.png) ![b](y) <video>"}},
       {},
       {},
       {hero_in("screenshots/Hero-Main.png")}},
      {{{"hero", {{"screenshot", "screenshots/Hero-Main.png"}}}},
       {{"README.md", "![h](other/Hero-Main.png) ![b](y) .mp4"}},
       {},
       {},
       {hero_in("screenshots/Hero-Main.png")}},
      {{{"hero", {{"screenshot", "screenshots/shot1.png"}}}},
       {{"README.md", "![h](x/shot1.png) ![b](y) vimeo"}},
       {},
       {},
       {}},
      {{}, {{"README.md", "![h](docs/Hero.png) ![b](y) <iframe"}, {"docs/Hero.png", "x"}}, {}, {}, {}},
      {{},
       {{"README.md", "![h](docs/hero.png) ![b](y) <iframe"}, {"docs/Hero.png", "x"}},
       {},
       {},
       {hero_in("docs/hero.png")}},
  };
  // Only the first run writes the files. The next two pass an empty list with the same dir and
  // read what it left there, so the call order matters.
  for (const auto& m : media) {
    TempDir dir;
    EXPECT_EQ(run(group_readme_images, m.manifest, m.files, dir), m.images) << m.files[0].second;
    EXPECT_EQ(run(group_readme_video, m.manifest, {}, dir), m.video) << m.files[0].second;
    EXPECT_EQ(run(group_hero_in_readme, m.manifest, {}, dir), m.hero) << m.files[0].second;
  }
}

TEST(LintPackageFiles, FilesEntriesSkillFrontmatterVersionInstallScriptAndTags) {
  {
    TempDir dir;
    fs::create_directories(dir.path() / "assets");
    // Messages follow the entry order. "*.md" matches README.md and the number 7 draws nothing.
    // The existing "assets" directory is a blocker, while the missing "dist/" is only a warning.
    EXPECT_EQ(
        run(group_files_entries, {{"files", {"dist/", "assets", "*.md", 7, "README.md"}}}, {{"README.md", "x"}}, dir),
        (V{"W: files entry \"dist/\" matches nothing on disk, so it will be silently omitted from the tarball.",
           "B: files entry \"assets\" is a directory, but the 'files' allowlist is glob-based: a bare directory "
           "name matches none of its contents and would ship an empty/partial tarball. Use \"assets/**\"."}));
  }
  const std::string ok = "---\nname: x\ndescription: y\n---\n";
  struct Skill {
    Json manifest;
    Files files;
    V expected;
  };
  // App and skill types need a SKILL.md at the root or under skills/<slug>/; components do not. A
  // valid root file does not excuse a broken nested one. Messages come sorted by path although b
  // is listed first. The 0-byte blocker names whichever of name and description is missing, and a
  // colon-space value is only a warning pointing at --fix.
  const Skill skills[] = {
      {{{"type", "app"}},
       {},
       {"B: app packages must include a SKILL.md (agent definition) at the package root or "
        "skills/<slug>/SKILL.md."}},
      {{{"type", "skill"}},
       {},
       {"B: skill packages must include a SKILL.md (agent definition) at the package root or "
        "skills/<slug>/SKILL.md."}},
      {{{"type", "component"}}, {}, {}},
      {{{"type", "skill"}},
       {{"SKILL.md", ok}, {"skills/a/SKILL.md", "# no front matter"}},
       {"B: skills/a/SKILL.md: must start with YAML frontmatter (--- name: ... description: ... ---) before the "
        "markdown body."}},
      {{{"type", "app"}},
       {{"skills/b/SKILL.md", "---\nname: x\n"},
        {"skills/a/SKILL.md", "---\nname: x\n---\n"},
        {"skills/c/SKILL.md", "---\nfoo: 1\n---\n"},
        {"skills/d/SKILL.md", "---\nname: x\ndescription: Use when: asked\n---\n"}},
       {"B: skills/a/SKILL.md: frontmatter would load as 0 bytes (description not recoverable even by a tolerant "
        "parser). Make name and description non-empty.",
        "B: skills/b/SKILL.md: frontmatter not closed (missing terminating ---).",
        "B: skills/c/SKILL.md: frontmatter would load as 0 bytes (name and description not recoverable even by a "
        "tolerant parser). Make name and description non-empty.",
        "W: skills/d/SKILL.md: frontmatter is not strict-valid YAML (likely an unquoted value with a colon-space). It "
        "parses via fallback, but strict readers can still 0-byte it. Run `vorn-wiki pkg lint --fix` to rewrite the "
        "field as a block scalar without changing the text."}},
  };
  for (const auto& s : skills)
    EXPECT_EQ(run(group_skill_frontmatter, s.manifest, s.files), s.expected) << s.manifest.dump();

  struct Version {
    Json manifest;
    std::string skill;
    V expected;
  };
  // The SKILL.md version line is found anywhere, not only in front matter, with quotes and
  // trailing spaces stripped. An indented line is ignored, a missing package.json version shows as
  // "?", and an app is not compared.
  const Version versions[] = {
      {{{"type", "skill"}, {"version", "1.2.0"}}, "---\nname: x\nversion: \"1.2.0\"\n---\n", {}},
      {{{"type", "skill"}},
       "version: 1.2.0\n",
       {"W: SKILL.md version (1.2.0) doesn't match package.json version (?). Bump them together."}},
      {{{"type", "skill"}, {"version", "2.0.0"}},
       "body\nversion: '1.0'  \n",
       {"W: SKILL.md version (1.0) doesn't match package.json version (2.0.0). Bump them together."}},
      {{{"type", "skill"}, {"version", "2.0.0"}}, "  version: 1.0\n", {}},
      {{{"type", "app"}, {"version", "2.0.0"}}, "version: 1.0\n", {}},
  };
  for (const auto& v : versions)
    EXPECT_EQ(run(group_skill_version, v.manifest, {{"SKILL.md", v.skill}}), v.expected) << v.skill;

  const std::string lead =
      "B: install.sh copies files into a standard install target without a symlink. The Vorn convention is to symlink "
      "(ln -sfn) install targets back into ~/project/vorn_modules/<slug>/ so edits propagate and reinstalls don't "
      "clobber. If this app ships a prebuilt binary or only wires hooks/config, set \"bundled\": true in package.json "
      "to opt out. Offending line(s):\n";
  std::string script;
  for (int i = 1; i <= 11; ++i) script += "echo " + std::to_string(i) + "\n";
  const std::string copy = script + "  cp -r build/tool ~/.local/bin/  \n";
  struct Install {
    Json manifest;
    std::string script;
    V expected;
  };
  // A copy followed one line later by ln -sfn passes, while one followed three lines later by
  // plain ln -s is reported; the two cases differ in both distance and flags. A commented-out cp
  // and a cp to a non-install path are ignored, but rsync and install count. A boolean bundled,
  // install_style "bundled" or the bootstrap type opt out; the string "true" does not.
  const Install installs[] = {
      {{}, copy + "x\nln -sfn a b\n", {}},
      {{}, copy + "x\nx\nx\nln -s a b\n", {lead + "    install.sh:12  cp -r build/tool ~/.local/bin/"}},
      {{},
       "   # cp x /usr/local/bin/\nrsync -a x /usr/local/bin/\ninstall -m 755 t ~/.vorn/skills/\ncp a b\n",
       {lead + "    install.sh:2  rsync -a x /usr/local/bin/\n    install.sh:3  install -m 755 t ~/.vorn/skills/"}},
      {{{"bundled", "true"}}, "cp a ~/.claude/skills/\n", {lead + "    install.sh:1  cp a ~/.claude/skills/"}},
      {{{"bundled", true}}, "cp a ~/.claude/skills/\n", {}},
      {{{"install_style", "bundled"}}, "cp a ~/.claude/skills/\n", {}},
      {{{"type", "bootstrap"}}, "cp a ~/.claude/skills/\n", {}},
  };
  for (const auto& i : installs)
    EXPECT_EQ(run(group_install_script, i.manifest, {{"install.sh", i.script}}), i.expected) << i.script;

  const std::string no_tags = "B: No tags set. Add a 'tags' array to package.json (e.g. [\"cli\", \"pcb\"]): apps, "
                              "skills, and components are unfindable in search without them.";
  // Blank strings do not count as tags, and a lone string instead of an array draws the same
  // blocker.
  EXPECT_EQ(run(group_tags, {{"tags", {" ", ""}}}), V{no_tags});
  EXPECT_EQ(run(group_tags, {{"tags", "cli"}}), V{no_tags});
  // Non-string entries are skipped and padding is trimmed, so one real tag suffices; bootstrap
  // packages are exempt.
  EXPECT_EQ(run(group_tags, {{"tags", {1, " cli "}}}), V{});
  EXPECT_EQ(run(group_tags, {{"type", "bootstrap"}}), V{});
}
