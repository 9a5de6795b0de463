// The repository path of a hero asset pushed by `page hero`.
#include <gtest/gtest.h>

#include "commands/page/page.hpp"

namespace {

using commands::page::hero_asset_path;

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

}  // namespace
