// The owner check of `page render`.
#include <gtest/gtest.h>

#include "commands/page/page.hpp"
#include "util/error.hpp"

namespace {

using commands::page::require_owner_qualified;

TEST(PageRenderReference, OwnerAndSlugMustBothBeNamed) {
  for (const char* ok : {"a/b", "a/b/c", "a b/c"}) EXPECT_NO_THROW(require_owner_qualified(ok)) << ok;
  for (const char* bad : {"b", "", "/b", "a/", "/"}) EXPECT_THROW(require_owner_qualified(bad), util::Error) << bad;
}

}  // namespace
