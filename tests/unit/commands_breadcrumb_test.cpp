// The advice a pending breadcrumb post gets.
#include <gtest/gtest.h>

#include "commands/breadcrumb/breadcrumb.hpp"

namespace {

using commands::breadcrumb::pending_hint;

const char* k_message =
    "breadcrumb posted, but PENDING approval -- it is not a live/clickable link yet (it shows as a 'pending "
    "approval' badge until approved).";

// The hint appears only when the answer is a JSON object whose "pending" field is the boolean
// true. A string "true", the number 1, null, a missing key, an array that holds such an object,
// and a bare string all give no hint.
TEST(BreadcrumbPendingHint, OnlyBooleanTruePendingCounts) {
  for (const Json& answer :
       {Json::object(), Json{{"pending", false}}, Json{{"pending", nullptr}}, Json{{"pending", "true"}},
        Json{{"pending", 1}}, Json{{"raw", "<html>"}}, Json::array({Json{{"pending", true}}}), Json("pending")}) {
    // The dumped answer goes into the failure text so that a failing case names its input.
    EXPECT_FALSE(pending_hint(answer)) << answer.dump();
  }
}

// Only a boolean true canApprove gives the self-approval action and sets cmd. approveCmd is used
// only when it is a string; otherwise the "<id>" fallback stands in. For example, canApprove
// "true" with approveCmd 42 still gets the owner-approval text with the fallback and no cmd.
TEST(BreadcrumbPendingHint, ActionAndCommandDependOnWhoMayApprove) {
  struct Case {
    Json answer;
    std::string action;
    std::optional<std::string> cmd;
  };
  const std::string fallback = "vorn-wiki breadcrumb approve <id>";
  std::vector<Case> cases = {
      {{{"pending", true}, {"canApprove", true}},
       "you own/co-own the target page, so you can approve it yourself: " + fallback,
       fallback},
      {{{"pending", true}, {"canApprove", true}, {"approveCmd", "vorn-wiki breadcrumb approve 42"}},
       "you own/co-own the target page, so you can approve it yourself: vorn-wiki breadcrumb approve 42",
       "vorn-wiki breadcrumb approve 42"},
      {{{"pending", true}, {"canApprove", false}, {"approveCmd", "vorn-wiki breadcrumb approve 42"}},
       "it stays pending until the page owner or their org approves it (they run: vorn-wiki breadcrumb approve 42)",
       std::nullopt},
      {{{"pending", true}, {"canApprove", "true"}, {"approveCmd", 42}},
       "it stays pending until the page owner or their org approves it (they run: " + fallback + ")",
       std::nullopt},
      {{{"pending", true}},
       "it stays pending until the page owner or their org approves it (they run: " + fallback + ")",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto hint = pending_hint(c.answer);
    ASSERT_TRUE(hint) << c.answer.dump();
    EXPECT_EQ(hint->level, hints::HintLevel::warn);
    EXPECT_EQ(hint->code, "BREADCRUMB_PENDING");
    // Every pending hint carries the same message, whoever may approve.
    EXPECT_EQ(hint->message, k_message);
    EXPECT_EQ(hint->action, c.action) << c.answer.dump();
    EXPECT_EQ(hint->cmd, c.cmd) << c.answer.dump();
    // The hint's data is left empty in every case.
    EXPECT_FALSE(hint->data);
  }
}

}  // namespace
