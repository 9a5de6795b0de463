// Issue references, lookup replies and triage bodies.
#include <gtest/gtest.h>

#include "commands/discussion/discussion.hpp"

namespace d = commands::discussion;

namespace {

// parse_issue_ref splits at the last '#'. The result is a PerPage only when the page part is
// non-empty and the number part has only ASCII digits; an empty number is allowed. Any other text
// comes back unchanged as the raw id. For example, "a#b#7" gives page "a#b" and number "7", while
// "a#7#b" stays raw. Leading zeros are kept as text, and an Arabic-Indic digit is refused.
TEST(DiscussionRefs, PerPageReferenceOrRawId) {
  struct Case {
    std::string text;
    std::optional<d::PerPage> per_page;
  };
  std::vector<Case> cases = {
      {"owner/slug#12", d::PerPage{"owner/slug", "12"}},
      {"owner/slug#", d::PerPage{"owner/slug", ""}},
      {"a#b#7", d::PerPage{"a#b", "7"}},
      {"owner/slug#007", d::PerPage{"owner/slug", "007"}},
      {"slug#3", d::PerPage{"slug", "3"}},
      {"#12", std::nullopt},
      {"#", std::nullopt},
      {"owner/slug#12a", std::nullopt},
      {"owner/slug#1 2", std::nullopt},
      {"owner/slug#-1", std::nullopt},
      {"owner/slug#\xD9\xA3", std::nullopt},
      {"a#7#b", std::nullopt},
      {"9f3c", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto ref = d::parse_issue_ref(c.text);
    // A case with no expected PerPage must come back as the raw string, equal to its input.
    if (!c.per_page) {
      ASSERT_TRUE(std::holds_alternative<std::string>(ref)) << c.text;
      EXPECT_EQ(std::get<std::string>(ref), c.text);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<d::PerPage>(ref)) << c.text;
    EXPECT_EQ(std::get<d::PerPage>(ref).page, c.per_page->page) << c.text;
    EXPECT_EQ(std::get<d::PerPage>(ref).number, c.per_page->number) << c.text;
  }
}

// A "discussion" key takes precedence over the top-level id even when it holds no usable id: a
// null value or one without an id gives nullopt, with no fallback to the top-level id. Numeric ids
// are turned into text ("17", "1.5"). Empty strings, booleans, arrays and replies that are not
// objects give nullopt.
TEST(DiscussionRefs, IdFromLookupReply) {
  struct Case {
    Json reply;
    std::optional<std::string> id;
  };
  std::vector<Case> cases = {
      {{{"discussion", {{"id", "d9"}}}}, "d9"},
      {{{"id", 17}}, "17"},
      {{{"id", 1.5}}, "1.5"},
      {{{"discussion", {{"id", "d9"}}}, {"id", "top"}}, "d9"},
      {{{"discussion", {{"number", 3}}}, {"id", "top"}}, std::nullopt},
      {{{"discussion", nullptr}, {"id", "top"}}, std::nullopt},
      {{{"id", nullptr}}, std::nullopt},
      {{{"id", ""}}, std::nullopt},
      {{{"id", true}}, std::nullopt},
      {{{"id", Json::array({1})}}, std::nullopt},
      {Json::object(), std::nullopt},
      {Json::array({{{"id", "x"}}}), std::nullopt},
      {"d9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(d::id_from_lookup(c.reply), c.id) << c.reply.dump();
}

// The four flags act as two pairs, each pair setting one key. The first flag of a pair gives true
// and wins over the second. The second flag alone gives false. With neither flag set, the key is
// left out. An empty label list is left out. Labels keep their order and duplicates. The dumped
// text checks the key order as well as the values.
TEST(DiscussionRefs, TriageBodyKeysAndOrder) {
  struct Case {
    d::Triage triage;
    std::string body;
  };
  using S = d::DiscussionStatus;
  std::vector<Case> cases = {
      {{"1", S::closed, true, false, false, true, {}}, R"({"status":"closed","is_pinned":true,"is_locked":false})"},
      {{"1", std::nullopt, true, true, true, true, {"b", "a", "b"}},
       R"({"is_pinned":true,"is_locked":true,"labels":["b","a","b"]})"},
      {{"1", std::nullopt, false, true, false, false, {}}, R"({"is_pinned":false})"},
      {{"1", S::open, false, false, false, false, {}}, R"({"status":"open"})"},
      {{"1", std::nullopt, false, false, false, false, {}}, "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(d::triage_body(c.triage).dump(), c.body);
}

}  // namespace
