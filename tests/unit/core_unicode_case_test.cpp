// Full Unicode case mappings: one character may become several, and the
// final sigma depends on its place.
#include "core/unicode_case.hpp"

#include <gtest/gtest.h>

TEST(UnicodeCase, FullMappings) {
  EXPECT_EQ(core::unicode_case::to_lower("\xC4\xB0"), "i\xCC\x87");                 // İ becomes i + dot above
  EXPECT_EQ(core::unicode_case::to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // ΟΣ: final sigma
  EXPECT_EQ(core::unicode_case::to_lower("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");  // ΣΟ: medial sigma
  EXPECT_EQ(core::unicode_case::upper_first("\xEF\xAC\x81x"), "FIx");               // the ligature ﬁ
}
