// How help rows are laid out, as text and as JSON.
#include "help/render.hpp"

#include <gtest/gtest.h>

#include "help/model.hpp"
#include "stream_capture.hpp"

namespace {

using help::model::Availability;
using testsupport::StreamCapture;

TEST(HelpRender, PadCountsCharactersAndNeverCuts) {
  struct Case {
    const char* in;
    std::size_t width;
    const char* out;
  };
  // Padding adds spaces up to the width and never truncates: "abcdef" at width 3 stays whole, and
  // the three escaped bytes count as one character, so width 3 adds two spaces.
  for (Case c : {Case{"ab", 4, "ab  "}, Case{"\xE2\x80\x94", 3, "\xE2\x80\x94  "}, Case{"abcdef", 3, "abcdef"},
                 Case{"abc", 3, "abc"}, Case{"", 2, "  "}}) {
    EXPECT_EQ(help::render::pad(c.in, c.width), c.out) << c.in;
  }
}

TEST(HelpRender, VerbRowsShowAnalogAndPendingMark) {
  std::vector<help::model::Verb> verbs = {
      {"clone", "clone it", "git clone", Availability::live},
      {"hero", "set the hero", help::model::k_no_analog, Availability::live},
      {"soon", "not yet", "x y", Availability::pending},
      {"a-very-long-verb-name", "a summary that is longer than thirty-four", help::model::k_no_analog,
       Availability::pending},
  };
  StreamCapture cap;
  help::render::print_verbs(verbs, "> ");
  // Going by the expected rows, the name column is 14 wide and the summary column 34, each
  // followed by one space; longer values push the row out rather than being cut, k_no_analog
  // prints no bracket while the trailing space stays, and pending adds two spaces and the mark.
  EXPECT_EQ(cap.out.str(), "> clone          clone it                           [git clone]\n"
                           "> hero           set the hero                       \n"
                           "> soon           not yet                            [x y]  (server pending)\n"
                           "> a-very-long-verb-name a summary that is longer than thirty-four   (server pending)\n");
  EXPECT_EQ(cap.err.str(), "");
}

TEST(HelpRender, VerbJsonAlwaysHasFourKeys) {
  // Unlike the text rows, the JSON keeps the analog key and writes the no-analog marker text into
  // it, and the availability appears as the word "pending".
  help::model::Verb v{"hero", "set", help::model::k_no_analog, Availability::pending};
  EXPECT_EQ(util::dump_compact(help::render::to_json(v)),
            "{\"name\":\"hero\",\"summary\":\"set\",\"analog\":\"\xE2\x80\x94\",\"avail\":\"pending\"}");
}

}  // namespace
