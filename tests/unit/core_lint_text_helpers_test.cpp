/*
 * Checks the text helpers that lint groups rely on: turning a slug into a display title, reading a
 * licence stance from tags, the licence-versus-visibility finding, locating a hero image and
 * listing SKILL.md files. Each helper is driven by a table of inputs, or by files written into a
 * temporary folder, and each row is compared with its expected output.
 */
#include "core/lint/text_helpers.hpp"

#include <gtest/gtest.h>

#include "cli_runner.hpp"

using namespace core::lint;
using core::manifest::Manifest;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {
// Builds a manifest holding only tags, named package.json.
Manifest tagged(const Json& tags) {
  return Manifest{"package.json", Json{{"tags", tags}}};
}
// Names the enum value so a mismatch prints readable text.
const char* name(LicenseTag t) {
  return t == LicenseTag::Open ? "open" : t == LicenseTag::Closed ? "closed" : "none";
}
}  // namespace

// Hyphens, underscores and spaces split words, and runs of them collapse ("a--b" gives "A B", "--_
// " gives nothing). usb, 3d, api and io are upper-cased and lbr expands to Library. Other all-caps
// words keep only a capital first letter, so CLAIR becomes clair. "9lives" is left as it is.
TEST(HumanizeTitle, Table) {
  struct Case {
    const char* slug;
    const char* title;
  };
  for (Case c : {Case{"my-usb_tool", "My USB Tool"}, Case{"vorn-kicad-lbr", "Vorn KiCad Library"}, Case{"lib", "Lib"},
                 Case{"", ""}, Case{"--_ ", ""}, Case{"3d-viewer-api", "3D Viewer API"},
                 Case{"\xC3\x89"
                      "CLAIR",
                      "\xC3\x89"
                      "clair"},
                 Case{"a--b", "A B"}, Case{"HMI io", "HMI IO"},
                 Case{"\xC3\x9F"
                      "traße",
                      "SS"
                      "traße"},
                 Case{"9lives", "9lives"}})
    EXPECT_EQ(humanize_title(c.slug), c.title) << c.slug;
}

TEST(LicenseTag, Table) {
  struct Case {
    Json tags;
    LicenseTag want;
  };
  // Tags are trimmed and compared ignoring case, and proprietary beats open-source. OSS counts as
  // open and non-string entries are skipped. "ClosedSource" is closed, but "closed source" with a
  // space is not recognised. A tags object rather than an array yields none.
  for (const Case& c :
       {Case{Json::array({"open-source", "proprietary"}), LicenseTag::Closed},
        Case{Json::array({" Open-Source "}), LicenseTag::Open},
        Case{Json::array({"OSS", 3, Json::object()}), LicenseTag::Open},
        Case{Json::array({"ClosedSource"}), LicenseTag::Closed}, Case{Json::array({"closed source"}), LicenseTag::None},
        Case{Json{{"open-source", true}}, LicenseTag::None}, Case{Json::array(), LicenseTag::None}})
    EXPECT_STREQ(name(license_tag(tagged(c.tags))), name(c.want)) << c.tags.dump();
  // A manifest whose root is an array has no tags.
  EXPECT_STREQ(name(license_tag(Manifest{"package.json", Json::array()})), "none");
}

TEST(LicenseVisibility, Findings) {
  const std::string open_msg =
      "LICENSE_VISIBILITY_MISMATCH: tagged \"open-source\" but the source axis is private. Publish the source so it "
      "matches the tag: `vorn-wiki page visibility <ref> --show-source`.";
  const std::string closed_msg =
      "LICENSE_VISIBILITY_MISMATCH: tagged \"closed-source\" but the source axis is PUBLIC (the repo is "
      "world-browsable). Make the source private: `vorn-wiki page visibility <ref> --hide-source`.";
  struct Case {
    const char* tag;
    const char* page;
    std::string want;
  };
  // An absent visibility is treated as private, and "Public" with a capital is not public.
  // page.source_visibility and page.visibility are read when the top-level keys are absent. A
  // top-level non-text source_visibility with no visibility beside it yields no finding.
  for (const Case& c : {
           Case{"open-source", "{}", open_msg},
           Case{"proprietary", "{}", ""},
           Case{"open-source", R"({"source_visibility": "public"})", ""},
           Case{"open-source", R"({"source_visibility": "Public"})", open_msg},
           Case{"proprietary", R"({"page": {"source_visibility": "public"}})", closed_msg},
           // A top-level non-text source_visibility hands over to visibility,
           // even when the nested page holds a text.
           Case{"proprietary",
                R"({"source_visibility": 1, "visibility": "public", "page": {"source_visibility": "private"}})",
                closed_msg},
           Case{"proprietary", R"({"source_visibility": 1, "page": {"source_visibility": "public"}})", ""},
           Case{"proprietary", R"({"page": {"visibility": "public"}})", closed_msg},
           Case{"unrelated", R"({"source_visibility": "public"})", ""},
       }) {
    auto found = license_visibility_finding(tagged(Json::array({c.tag})), Json::parse(c.page));
    if (c.want.empty()) {
      EXPECT_TRUE(found.empty()) << c.tag << " " << c.page;
    } else {
      // ASSERT ends the row before found[0] is indexed on an empty result.
      ASSERT_EQ(found.size(), 1u) << c.tag << " " << c.page;
      EXPECT_EQ(found[0].message, c.want);
      EXPECT_TRUE(found[0].is_warning());
    }
  }
}

// The root hero.png is found first and heroic.txt is ignored. A screenshots/ match then wins over
// the root, docs/ wins over both, and the returned path is lower-cased, extension included.
TEST(FindHeroImage, FoldersInOrderAndLowerCased) {
  TempDir d;
  EXPECT_FALSE(find_hero_image(d.path()));
  d.write("hero.png", "");
  d.write("heroic.txt", "");
  EXPECT_EQ(find_hero_image(d.path()), "hero.png");
  d.write("screenshots/my-hero.JPEG", "");
  EXPECT_EQ(find_hero_image(d.path()), "screenshots/my-hero.jpeg");
  d.write("Docs/Hero.PNG", "");  // another folder on a case-sensitive disk
  d.write("docs/Hero.WebP", "");
  // docs/Hero.WebP is the one returned, lower-cased.
  EXPECT_EQ(find_hero_image(d.path()), "docs/hero.webp");
}

TEST(SkillMdFiles, RootThenSortedSkillFolders) {
  TempDir d;
  d.write("SKILL.md", "");
  d.write("skills/b/SKILL.md", "");
  d.write("skills/a/SKILL.md", "");
  d.write("skills/x/README.md", "");
  d.write("skills/y", "a file");
  d.write("elsewhere/SKILL.md", "");
  fs::create_directory_symlink(d.path() / "elsewhere", d.path() / "skills/c");
  // The root SKILL.md comes first, then skills/ subfolders in name order. skills/x, which has no
  // SKILL.md, and the plain file skills/y are left out. The linked folder skills/c is listed under
  // its link path.
  EXPECT_EQ(skill_md_files(d.path()),
            (std::vector<fs::path>{d.path() / "SKILL.md", d.path() / "skills/a/SKILL.md",
                                   d.path() / "skills/b/SKILL.md", d.path() / "skills/c/SKILL.md"}));
  TempDir empty;
  EXPECT_TRUE(skill_md_files(empty.path()).empty());
}
