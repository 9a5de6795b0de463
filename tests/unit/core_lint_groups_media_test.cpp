// Hero, viewer, component, sheet, binary and package-versus-release check
// groups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_runner.hpp"
#include "core/lint/context.hpp"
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

// The blocker for a missing hero; it is expected both for an app without docs/hero.png and for a
// manifest with no type.
const std::string k_no_hero =
    "B: No hero. Generate one in Pictavo (vorn-wiki pkg install vorn/pictavo; pose, Generate, save the 2000x1250 PNG "
    "as docs/hero.png) and declare hero: { \"path\": \"docs/hero.png\" } in package.json. New app/skill heroes must be "
    "studio-generated; the server rejects anything else with PICTAVO_REQUIRED. (Republishing from an extracted "
    "tarball? The hero is a page asset excluded via files[], so it is not in the tarball -- copy it back into the "
    "source dir before publishing.)";

}  // namespace

TEST(LintHero, PresenceBillboardTextAndViewer) {
  const Json billboard = {{"headline", "Big title"}, {"subhead", "Sub head"}, {"screenshot", "shots/a.png"}};
  struct Case {
    Json manifest;
    Files files;
    V expected;
  };
  // A declared hero.path must exist inside the package, so an absolute path outside it is reported
  // as missing. With no hero declared, docs/hero.png on disk is enough but another image is not.
  // The billboard shape warns for a skill but not for bootstrap, where the screenshot just has to
  // be present; components are exempt.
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
  for (const auto& c : cases) EXPECT_EQ(run(group_hero_presence, c.manifest, c.files), c.expected) << c.manifest.dump();

  // "  abc  " is reported as too short, so the headline is measured after trimming (3 characters).
  // An empty subhead draws its own blocker, and both messages echo the raw value.
  EXPECT_EQ(run(group_hero_text, {{"type", "component"}, {"hero", {{"headline", "  abc  "}, {"subhead", ""}}}}),
            (V{"B: hero.headline \"  abc  \" is too short: the registry requires a billboard headline of at least 4 "
               "characters and otherwise rejects the publish with a misleading \"a hero is required\" error.",
               "B: hero.subhead \"\" is too short: the registry requires a meaningful billboard subhead (at least 4 "
               "characters)."}));
  // A two-character headline with no type and no subhead draws nothing, so the check depends on
  // more than the headline.
  EXPECT_EQ(run(group_hero_text, {{"hero", {{"headline", "ab"}}}}), V{});
  // Four two-byte characters meet the four-character minimum.
  EXPECT_EQ(
      run(group_hero_text, {{"hero", {{"headline", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, {"subhead", "long enough"}}}}),
      V{});

  auto viewer = [](const Json& v) { return Json{{"type", "component"}, {"component", {{"viewer_3d", v}}}}; };
  const std::string repeat = "W: component.viewer_3d.repeat must be an integer 1-10; anything else is ignored.";
  // Messages come in a fixed order: unsupported keys, then the string-typed ground, then repeat.
  // 3.0 fails although its value is whole, so repeat must be stored as a JSON integer.
  EXPECT_EQ(run(group_viewer, viewer(Json::parse(R"({"repeat": 3.0, "ground": "false", "shadow": false})"))),
            (V{"W: component.viewer_3d.shadow is not a supported key and is ignored. The supported set is: ground, "
               "animate, loop, repeat.",
               "W: component.viewer_3d.ground is the string \"false\", not a boolean -- a non-empty string is truthy, "
               "so this silently does the opposite of \"false\". Use a real JSON boolean.",
               repeat}));
  // Out of range at both ends, negative, a string, 1e1 (a float in JSON even though it equals 10)
  // and null each give only the repeat warning.
  for (const char* bad : {"0", "11", "-1", "\"3\"", "1e1", "null"})
    EXPECT_EQ(run(group_viewer, viewer(Json::parse(std::string("{\"repeat\": ") + bad + "}"))), V{repeat}) << bad;
  // 10 is the inclusive upper bound, and loop is a supported key.
  EXPECT_EQ(run(group_viewer, viewer(Json::parse(R"({"repeat": 10, "loop": true})"))), V{});
  // A non-object viewer_3d is not inspected, and neither is the block of a non-component package.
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
  // Extension checks ignore case (part.STEP counts as STEP), metadata may sit in a subfolder, and
  // .brd, .sch and <name>_symbol.json also satisfy their checks. With a STEP model but no .glb,
  // only the conversion warning remains.
  EXPECT_EQ(run(group_component, component,
                {{"Part.kicad_sym", ""},
                 {"Part.kicad_mod", ""},
                 {"part.STEP", ""},
                 {"part.kicad_pcb", ""},
                 {"part.kicad_sch", ""},
                 {"x/part_footprint.json", "{}"}}),
            V{step});
  // Messages follow a fixed order: symbol, footprint, 3D, board, schematic, metadata.
  EXPECT_EQ(run(group_component, component, {{"part.glb", ""}}), (V{sym, fp, board, sch, meta}));
  EXPECT_EQ(run(group_component, component, {{"a.brd", ""}, {"b.sch", ""}, {"c_symbol.json", "{}"}}),
            (V{sym, fp, no3d}));
  // Only a boolean confirmed_partial_component silences the group. The string "true" below leaves
  // every warning in place, and .stp counts as a STEP model.
  EXPECT_EQ(run(group_component, {{"type", "component"}, {"confirmed_partial_component", true}}), V{});
  EXPECT_EQ(run(group_component, {{"type", "component"}, {"confirmed_partial_component", "true"}}, {{"a.stp", ""}}),
            (V{sym, fp, step, board, sch, meta}));
  {
    TempDir dir;
    // Ignored files do not count, so p.glb excluded by .vornignore leaves the blocker for no 3D
    // source.
    dir.write(".vornignore", "*.glb\n");
    EXPECT_EQ(run(group_component, component, {{"p.glb", ""}, {"p.kicad_sym", ""}, {"p.kicad_mod", ""}}, dir),
              (V{no3d, board, sch, meta}));
  }

  auto gap = [](int i, const std::string& label) {
    char img[64];
    // Sheet images are numbered from zero and padded to three digits; for example, index 1 becomes
    // render/sheet-001.svg.
    std::snprintf(img, sizeof img, "render/sheet-%03d.svg", i);
    return "W: SHEETS_MANIFEST_MISMATCH: render/manifest.json sheets[" + std::to_string(i) + "] (\"" + label +
           "\") has no matching " + img + "; the Schematics section will render a gap there.";
  };
  auto extra = [](const std::string& idx, int n) {
    return "W: SHEETS_MANIFEST_MISMATCH: render/sheet-" + idx + ".svg exists but sheets[] has only " +
           std::to_string(n) + " entries; it will not be labeled or shown.";
  };
  const Json both = {{"type", "component"}, {"confirmed_partial_component", true}};
  // Index 0 has its image. Index 1 has none, and because it is a number rather than a string, its
  // label is shown as "?".
  EXPECT_EQ(
      run(group_sheets, both, {{"render/manifest.json", R"({"sheets": ["Power", 7]})"}, {"render/sheet-000.svg", ""}}),
      V{gap(1, "?")});
  // One label and images 000, 001 and 003: only sheet-001 is reported as extra, with the count 1,
  // and sheet-003 draws no message of its own.
  EXPECT_EQ(run(group_sheets, both,
                {{"render/manifest.json", R"({"sheets": ["Main"]})"},
                 {"render/sheet-000.svg", ""},
                 {"render/sheet-001.svg", ""},
                 {"render/sheet-003.svg", ""}}),
            V{extra("001", 1)});
  // An empty sheets list draws no extra-image message even though sheet-000 exists.
  EXPECT_EQ(run(group_sheets, both, {{"render/manifest.json", R"({"sheets": []})"}, {"render/sheet-000.svg", ""}}),
            V{});
  EXPECT_EQ(run(group_sheets, both, {{"render/manifest.json", "{oops"}}),
            V{"W: SHEETS_MANIFEST_MISMATCH: render/manifest.json is not valid JSON; the schematic viewer cannot read "
              "it."});
  // Non-component packages are not checked, even with unreadable JSON.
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
  // Only the three files with a binary or archive extension are listed, sorted by path. bin/tool,
  // fat and mz, recognisable only by their content, are not listed. tool.exe is the one counted as
  // an installer or platform package.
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
  // This group reads the leading bytes instead. The five files with ELF, Mach-O or MZ signatures
  // are reported in path order with their platform, including lib.so, whose file holds just the
  // four-byte ELF signature. short, with three bytes, and data.tar.gz are not reported.
  EXPECT_EQ(run(group_pkg_vs_release, {}, {}, dir),
            (V{release("bin/tool", "Linux ELF", "linux"), release("fat", "macOS Mach-O", "macos"),
               release("lib.so", "Linux ELF", "linux"), release("mz", "Windows PE/.exe", "windows"),
               release("tool.exe", "Windows PE/.exe", "windows")}));

  // Counts beyond the listing limits: twelve archives list ten; seven installers name five.
  TempDir many;
  // Twelve .zip archives, seven .MSI installers with an upper-case extension and an extensionless
  // empty file named app: 12 + 7 + 1 = 20.
  for (int i = 0; i < 12; ++i) many.write("z" + std::to_string(100 + i) + ".zip", "");
  for (int i = 0; i < 7; ++i) many.write("i" + std::to_string(i) + ".MSI", "");
  many.write("app", "");
  auto big = run(group_binary_in_repo, {}, {}, many);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_NE(big[0].find("BINARY_IN_REPO: 20 binary"), std::string::npos);
  // app sorts before the .MSI names, so the ten listed entries are app, the seven installers,
  // z100.zip and z101.zip.
  EXPECT_NE(big[0].find("\n      app\n      i0.MSI\n"), std::string::npos);
  EXPECT_NE(big[0].find("      z101.zip\n    The"), std::string::npos) << big[0];  // tenth listed, z102 not
  // app is counted with the seven .MSI files, giving 8, and the parenthesised list stops after
  // five names.
  EXPECT_NE(big[0].find(" 8 of these are Windows/macOS installers or platform packages (app, i0.MSI, i1.MSI, i2.MSI, "
                        "i3.MSI) --"),
            std::string::npos)
      << big[0];
}
