// Pure page logic: the hero asset's repository path, the visibility body,
// and the owner check of render.
#include <gtest/gtest.h>

#include "commands/page/page.hpp"
#include "util/error.hpp"

namespace {

using commands::page::hero_asset_path;
using commands::page::require_owner_qualified;
using commands::page::Visibility;
using commands::page::visibility_body;

TEST(PageHeroAsset, ExtensionComesFromTheFileNameOnly) {
  struct Case {
    const char* local;
    const char* repo;
  };
  for (Case c : {
           Case{"shot.png", "screenshots/hero.png"},
           Case{"shot.PNG", "screenshots/hero.png"},
           Case{"a/b/Shot.JpEg", "screenshots/hero.jpeg"},
           Case{"shot", "screenshots/hero.png"},
           Case{"archive.tar.gz", "screenshots/hero.gz"},
           // A dot in a folder name, or the "./" prefix, is not an extension.
           Case{"./shot", "screenshots/hero.png"},
           Case{"../shots.v2/shot", "screenshots/hero.png"},
           Case{"dir.d/shot.webp", "screenshots/hero.webp"},
           Case{"shot.", "screenshots/hero.png"},
           Case{".png", "screenshots/hero.png"},
       }) {
    EXPECT_EQ(hero_asset_path(c.local), c.repo) << c.local;
  }
}

// The extension is lower-cased as text: every letter, with its full mapping.
TEST(PageHeroAsset, ExtensionIsLowerCasedAsText) {
  struct Case {
    const char* local;
    const char* repo;
  };
  for (Case c : {
           Case{"shot.PN\u00C9", "screenshots/hero.pn\u00E9"},
           Case{"a/shot.\u00C4\u00D6\u00DC", "screenshots/hero.\u00E4\u00F6\u00FC"},
           Case{"x.\u03A3\u0391\u03A3", "screenshots/hero.\u03C3\u03B1\u03C2"},
           Case{"x.\u0130", "screenshots/hero.i\u0307"},
           Case{"x.\u0416PG", "screenshots/hero.\u0436pg"},
           Case{"x.JPG", "screenshots/hero.jpg"},
       }) {
    EXPECT_EQ(hero_asset_path(c.local), c.repo) << c.local;
  }
}

TEST(PageVisibilityBody, AxesPresetsAndRefusals) {
  Visibility none;
  none.reference = "a/b";
  EXPECT_EQ(visibility_body(none), Json::object());

  Visibility open;
  open.reference = "a/b";
  open.preset = "open";
  open.value = "private";
  open.show_source = true;
  EXPECT_EQ(visibility_body(open).dump(),
            R"({"visibility":"public","source_visibility":null,"release_visibility":"public","pkg_visibility":"public"})");

  Visibility axes;
  axes.reference = "a/b";
  axes.pkg = "public";
  axes.private_releases = true;
  axes.hide_source = true;
  EXPECT_EQ(visibility_body(axes).dump(),
            R"({"release_visibility":null,"source_visibility":"private","pkg_visibility":"public"})");

  Visibility both;
  both.reference = "a/b";
  both.value = "PRIVATE";
  both.hide_source = both.show_source = true;
  try {
    visibility_body(both);
    FAIL() << "accepted";
  } catch (const util::Error& e) {
    EXPECT_STREQ(e.what(), "visibility must be 'public' or 'private'");
  }
}

TEST(PageRenderReference, OwnerAndSlugMustBothBeNamed) {
  for (const char* ok : {"a/b", "a/b/c", "a b/c"}) EXPECT_NO_THROW(require_owner_qualified(ok)) << ok;
  for (const char* bad : {"b", "", "/b", "a/", "/"}) EXPECT_THROW(require_owner_qualified(bad), util::Error) << bad;
}

}  // namespace
