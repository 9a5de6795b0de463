// The one strict UTF-8 decoder and the one white-space list, and the
// readers that share them: trimming, alias words, case mapping.
#include "util/text.hpp"

#include <gtest/gtest.h>

#include "commands/alias/alias.hpp"
#include "core/unicode_case.hpp"

namespace {

std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(util::next_code_point(s, i));
  return out;
}

TEST(UtilText, StrictDecoder) {
  struct Case {
    std::string bytes;
    std::u32string cps;
  };
  const Case cases[] = {
      {"a", U"a"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xE2\x80\xA8", U"\u2028"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      // Ill-formed: one U+FFFD per byte, then decoding goes on.
      {"\xC0\xA0", U"\uFFFD\uFFFD"},                      // overlong space
      {"\xE0\x80\xA0", U"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x80", U"\uFFFD\uFFFD"},                      // cut short
      {"\xFF"
       "a",
       U"\uFFFD"
       "a"},
      {"\x80\xC3\xA9", U"\uFFFD\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_points(c.bytes), c.cps) << c.bytes;
}

TEST(UtilText, WhiteSpaceList) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(util::is_unicode_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'a', U'\u0008', U'\u200B', U'\u180E', U'\uFEFF', U'\uFFFD', U'\u0000'})
    EXPECT_FALSE(util::is_unicode_space(c)) << static_cast<unsigned>(c);
}

// The readers built on the decoder and the list agree on what is a space
// and on what an ill-formed byte is.
TEST(UtilText, ReadersShareTheDecoderAndTheList) {
  const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80", overlong = "\xC0\xA0";
  EXPECT_EQ(util::trim_unicode(nbsp + ideo + "x" + ideo), "x");
  EXPECT_EQ(commands::alias::split_words("a" + nbsp + "b" + ideo + "c"), (std::vector<std::string>{"a", "b", "c"}));
  // An overlong form of a space is no space for any of them.
  EXPECT_EQ(util::trim_unicode(overlong + "x"), overlong + "x");
  EXPECT_EQ(commands::alias::split_words("a" + overlong + "b"), (std::vector<std::string>{"a" + overlong + "b"}));
  EXPECT_EQ(core::unicode_case::to_lower("A" + overlong), "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(core::unicode_case::upper_first(overlong + "a"), "\xEF\xBF\xBD\xEF\xBF\xBD"
                                                             "a");
  EXPECT_EQ(core::unicode_case::upper_first("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

}  // namespace
