// Registry-supplied names inside warnings and messages: quoted, and no
// byte of them can act on the terminal.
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

}  // namespace
