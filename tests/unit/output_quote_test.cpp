// Registry-supplied text on a terminal: names quoted inside warnings and
// messages, other text unquoted; no byte of either can act on the terminal.
#include "output/quote.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Quoted, ControlCharactersNeverReachTheTerminal) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"docs/read me.md", R"("docs/read me.md")"},
      {"", R"("")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                                   // non-ASCII text stays readable
      {"a\"b\\c", R"("a\"b\\c")"},                                          // the quote cannot be closed early
      {"x\nwarning [FAKE]: run this", R"("x\nwarning [FAKE]: run this")"},  // no forged line
      {"\x1b[2J\x1b]0;title\x07", R"("\u001b[2J\u001b]0;title\u0007")"},    // ESC and BEL
      {"a\rb\tc", R"("a\rb\tc")"},
      {std::string("n\0ul", 4), R"("n\u0000ul")"},
      {"del\x7F", R"("del\u007f")"},
      {"csi\xC2\x9B"
       "2J",
       R"("csi\u009b2J")"},  // C1 controls, UTF-8 encoded
      {"nel\xC2\x85", R"("nel\u0085")"},
      {"nbsp\xC2\xA0", "\"nbsp\xC2\xA0\""},  // the next code points are text
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},    // invalid UTF-8 replaced
  };
  for (const auto& c : cases) EXPECT_EQ(output::quoted(c.in), c.out) << c.in;
}

TEST(Printable, EscapesControlsAndLeavesCleanTextByteForByte) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\xA6", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\xA6"},
      {"one\n\ttwo", "one\n\ttwo"},                      // layout stays
      {R"(C:\dir "q" \u001b)", R"(C:\dir "q" \u001b)"},  // not quoted: nothing to close
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
      {"gone\x1b[2J\x1b]0;pwned\x07", R"(gone\u001b[2J\u001b]0;pwned\u0007)"},
      {"csi\xC2\x9B"
       "31m",
       R"(csi\u009b31m)"},
      {"del\x7F", R"(del\u007f)"},
      {"a\rforged", R"(a\rforged)"},
      {std::string("n\0ul", 4), R"(n\u0000ul)"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(output::printable(c.in), c.out) << c.in;
}

// One escaper: a control character looks the same quoted and unquoted.
TEST(Printable, WritesEveryControlAsQuotedDoes) {
  for (char32_t code = 0; code <= 0x9F; ++code) {
    if (code >= 0x20 && code < 0x7F) continue;
    std::string text = code < 0x80 ? std::string(1, static_cast<char>(code))
                                   : std::string{static_cast<char>(0xC2), static_cast<char>(code)};
    if (code == '\n' || code == '\t')
      EXPECT_EQ(output::printable(text), text);
    else
      EXPECT_EQ('"' + output::printable(text) + '"', output::quoted(text)) << static_cast<unsigned>(code);
  }
}

}  // namespace
