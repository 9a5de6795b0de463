// The body of `page visibility`: axes, presets and refusals.
#include <gtest/gtest.h>

#include "commands/page/page.hpp"
#include "util/error.hpp"

namespace {

using commands::page::Visibility;
using commands::page::visibility_body;

// With nothing set, the body is an empty object. The "open" preset overrides value and
// show_source: it sets all four keys, with source_visibility null. private_releases nulls
// release_visibility, and hide_source makes the source private.
TEST(PageVisibilityBody, AxesPresetsAndRefusals) {
  Visibility none;
  none.reference = "a/b";
  EXPECT_EQ(visibility_body(none), Json::object());

  Visibility open;
  open.reference = "a/b";
  open.preset = "open";
  open.value = "private";
  open.show_source = true;
  EXPECT_EQ(
      visibility_body(open).dump(),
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
  // Here "PRIVATE" is refused with the value message even though both source flags are also set,
  // so value matching is case-sensitive.
  try {
    visibility_body(both);
    FAIL() << "accepted";
  } catch (const util::Error& e) {
    EXPECT_STREQ(e.what(), "visibility must be 'public' or 'private'");
  }
}

}  // namespace
