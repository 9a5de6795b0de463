// Help interception: the name lists, suggestions for mistyped words, and
// which command lines help answers.
#include "help/help.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/verb_names.hpp"
#include "stream_capture.hpp"

namespace {

using testsupport::StreamCapture;

// The help lists the top-level verbs in an order of its own, not the
// parser's: each sits at the place its row of the table gives, and the
// hidden alias nowhere.
TEST(HelpModel, NameListsFollowDisplayOrder) {
  const auto& pillars = help::pillar_names();
  const auto& meta = help::meta_names();
  for (const auto& t : commands::verb_texts()) {
    const auto& names = t.shown.group == commands::Shown::pillar ? pillars : meta;
    ASSERT_LT(static_cast<std::size_t>(t.shown.at), names.size()) << t.name;
    EXPECT_EQ(names[static_cast<std::size_t>(t.shown.at)], t.name);
    if (!t.alias.empty()) {
      EXPECT_EQ(std::count(pillars.begin(), pillars.end(), t.alias), 0) << t.alias;
      EXPECT_EQ(std::count(meta.begin(), meta.end(), t.alias), 0) << t.alias;
    }
  }
  EXPECT_EQ(pillars.size() + meta.size(), commands::verb_texts().size());
  // The parser has admin before shortcut.
  EXPECT_LT(std::find(pillars.begin(), pillars.end(), "shortcut"), std::find(pillars.begin(), pillars.end(), "admin"));
}

TEST(Levenshtein, CountsCharactersNotBytes) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t d;
  };
  for (Case c : {Case{"", "", 0}, Case{"", "pr", 2}, Case{"relase", "release", 1}, Case{"kitten", "sitting", 3},
                 Case{"pkgs", "pkg", 1}, Case{"r\xC3\xA9po", "repo", 1}, Case{"\xE2\x80\x94", "-", 1},
                 Case{"\xFF\xFE", "ab", 2}, Case{"abc", "abc", 0},
                 // strict decoding: an overlong "g" is two ill-formed bytes, and a
                 // real U+FFFD is no ill-formed byte
                 Case{"\xC1\xA7", "g", 2}, Case{"\xEF\xBF\xBD", "\xFF", 1}}) {
    EXPECT_EQ(help::levenshtein(c.a, c.b), c.d) << c.a << " / " << c.b;
    EXPECT_EQ(help::levenshtein(c.b, c.a), c.d) << c.b << " / " << c.a;
  }
}

TEST(Suggest, NearestNameWithinItsThreshold) {
  struct Case {
    const char* word;
    std::optional<std::string> want;
  };
  for (const Case& c : {Case{"relase", "release"}, Case{"whoamii", "whoami"}, Case{"pkgs", "pkg"},
                        Case{"xyz", std::nullopt}, Case{"", "pr"},
                        // ties keep the earlier candidate: pillar "pr" before verb "api"
                        Case{"apr", "pr"},
                        // six characters or more: half the length is the limit
                        Case{"doctorrrr", "doctor"}, Case{"doctorrrrr", std::nullopt}, Case{"self-upd", "self-update"},
                        Case{"notif", std::nullopt},
                        // five characters or fewer: the limit is 2
                        Case{"aliasxy", "alias"}, Case{"aliasxyz", std::nullopt}}) {
    EXPECT_EQ(help::suggest(c.word), c.want) << '"' << c.word << '"';
  }
}

TEST(MaybeHandle, DecidesWhatHelpAnswers) {
  struct Case {
    std::vector<std::string> args;
    bool handled;
    int status;
    const char* out_starts;  // nullptr: nothing on standard output
  };
  const char* root = "vorn-wiki \xE2\x80\x94 the Vorn Dudo CLI\n";
  const char* repo = "vorn-wiki repo \xE2\x80\x94";
  const char* issue = "vorn-wiki issue \xE2\x80\x94";
  for (const Case& c : {
           Case{{}, true, 0, root},
           Case{{"--help"}, true, 0, root},
           Case{{"-h", "--all"}, true, 0, root},
           Case{{"--help", "--json"}, true, 0, "{\n  \"name\": \"vorn-wiki\","},
           Case{{"--json"}, false, 0, nullptr},
           Case{{"-v"}, false, 0, nullptr},
           Case{{"--all"}, false, 0, nullptr},
           Case{{"help"}, true, 0, root},
           Case{{"help", "repo"}, true, 0, repo},
           Case{{"help", "whoami"}, true, 0, root},
           Case{{"help", "nosuch"}, true, 0, root},
           Case{{"help", "discussion"}, true, 0, root},
           Case{{"repo"}, true, 0, repo},
           Case{{"repo", "--help"}, true, 0, repo},
           Case{{"--json", "repo"}, true, 0, "{\n  \"name\": \"repo\","},
           Case{{"repo", "clone", "--help"}, false, 0, nullptr},
           Case{{"whoami"}, false, 0, nullptr},
           Case{{"whoami", "--help"}, false, 0, nullptr},
           Case{{"discussion"}, true, 0, issue},
           Case{{"discussion", "list"}, false, 0, nullptr},
           Case{{"--HELP"}, false, 0, nullptr},
           Case{{"nosuch"}, true, 2, nullptr},
           Case{{"nosuch", "--help"}, true, 2, nullptr},
           Case{{""}, true, 2, nullptr},
           Case{{"Repo"}, true, 2, nullptr},
       }) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    StreamCapture cap;
    auto [handled, status] = help::maybe_handle(c.args);
    EXPECT_EQ(handled, c.handled) << shown;
    if (handled) {
      EXPECT_EQ(status, c.status) << shown;
    }
    if (c.out_starts) {
      EXPECT_EQ(cap.out.str().rfind(c.out_starts, 0), 0u) << shown << "\n" << cap.out.str();
    } else {
      EXPECT_EQ(cap.out.str(), "") << shown;
    }
    EXPECT_EQ(cap.err.str().empty(), !(handled && status == 2)) << shown;
  }
}

}  // namespace
