// The owner check of `page render`.
#include <gtest/gtest.h>

#include "commands/page/page.hpp"
#include "util/error.hpp"

namespace {

using commands::page::require_owner_qualified;

// A bare slug is refused here; an empty owner or slug is the request
// toolkit's refusal, for every verb (request_guards_test).
TEST(PageRenderReference, OwnerMustBeNamed) {
  for (const char* ok : {"a/b", "a/b/c", "a b/c"}) EXPECT_NO_THROW(require_owner_qualified(ok)) << ok;
  // Empty pieces ("/b", "a/") are refused where the reference becomes path pieces.
  for (const char* bad : {"b", ""}) EXPECT_THROW(require_owner_qualified(bad), util::Error) << bad;
}

}  // namespace
