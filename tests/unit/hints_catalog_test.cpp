// The success-path hint catalog.
#include "hint_list.hpp"
#include "hints/catalog.hpp"

#include <gtest/gtest.h>

using hints::Hint;
using hints::HintLevel;
using namespace hints::catalog;

using testsupport::codes;
using testsupport::opt;

namespace {

// Parses a literal into Json; the cases pass bare strings, arrays and null as well as objects, so
// every body shape comes from one call.
Json j(const char* text) {
  return Json::parse(text);
}

}  // namespace

// ---- from_success_code -----------------------------------------------------

TEST(FromSuccessCode, BreadcrumbsAvailable) {
  struct Case {
    const char* data;  // nullptr: no data
    const char* ref;
    const char* message;
    const char* cmd;
  };
  // The count is shown only when it is a non-negative integer: 3 gives the numbered message, while
  // the text "3", -1 and missing data all give the wording without a number. A ref replaces the
  // <owner>/<slug> placeholder in the command.
  for (Case c : {Case{R"({"count": 3})", nullptr, "3 approved breadcrumb(s) point to related pages here",
                      "vorn-wiki breadcrumb list <owner>/<slug>"},
                 Case{R"({"count": 3})", "ann/tool", "3 approved breadcrumb(s) point to related pages here",
                      "vorn-wiki breadcrumb list ann/tool"},
                 Case{R"({"count": "3"})", nullptr, "this page has approved breadcrumbs to related pages",
                      "vorn-wiki breadcrumb list <owner>/<slug>"},
                 Case{R"({"count": -1})", nullptr, "this page has approved breadcrumbs to related pages",
                      "vorn-wiki breadcrumb list <owner>/<slug>"},
                 Case{nullptr, nullptr, "this page has approved breadcrumbs to related pages",
                      "vorn-wiki breadcrumb list <owner>/<slug>"}}) {
    std::optional<Json> data;
    if (c.data) data = j(c.data);
    // The server's message is never used for this code.
    auto h = from_success_code("BREADCRUMBS_AVAILABLE", data, std::string("server words"), opt(c.ref));
    // The hint must exist in every case, even without data, since the code alone selects it.
    ASSERT_TRUE(h) << (c.data ? c.data : "(no data)");
    EXPECT_EQ(h->level, HintLevel::info);
    EXPECT_EQ(h->message, c.message);
    EXPECT_EQ(h->action, "see what others linked here");
    EXPECT_EQ(h->cmd, c.cmd);
    // The count is folded into the message, so the hint itself carries no data.
    EXPECT_FALSE(h->data);
  }
}

TEST(FromSuccessCode, RepoNotMaterialized) {
  // This code keeps the server's message verbatim when one is given, unlike breadcrumbs; level,
  // action and command stay fixed.
  auto own = from_success_code("REPO_NOT_MATERIALIZED", std::nullopt, std::string("built nothing"), std::nullopt);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->level, HintLevel::warn);
  EXPECT_EQ(own->message, "built nothing");
  EXPECT_EQ(own->action, "re-publish to rebuild the page repo; if it keeps failing, tell the wiki maintainers");
  EXPECT_EQ(own->cmd, "vorn-wiki pkg publish");
  // Without a server message the catalog supplies its own longer text.
  auto fallback = from_success_code("REPO_NOT_MATERIALIZED", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(fallback->message,
            "published, but the browsable page repo (Files tab) did not build -- the release and install tarball are "
            "fine, but source won't render on the page");
}

TEST(FromSuccessCode, DiscoveryPreview) {
  struct Case {
    const char* data;
    const char* message;  // the server's message, if any
    const char* expected;
  };
  // The numbered message needs a numeric rank plus a results count, and the count may arrive as
  // text ("12"); it then wins over the server's message. A rank alone keeps the server text, and a
  // boolean rank counts as missing, leaving the generic wording.
  for (Case c : {Case{R"({"your_rank": 1, "results_returned": "12"})", "ignored",
                      "discovery preview: you rank #1 among 12 results for your triggers"},
                 Case{R"({"your_rank": 1})", "server text", "server text"},
                 Case{R"({"results_returned": 12})", nullptr, "discovery preview for your triggers"},
                 Case{R"({"your_rank": true, "results_returned": 12})", nullptr, "discovery preview for your triggers"},
                 Case{nullptr, nullptr, "discovery preview for your triggers"}}) {
    std::optional<Json> data;
    if (c.data) data = j(c.data);
    auto h = from_success_code("DISCOVERY_PREVIEW", data, opt(c.message), std::nullopt);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->level, HintLevel::info);
    EXPECT_EQ(h->message, c.expected) << (c.data ? c.data : "(no data)");
    EXPECT_EQ(h->action, "drop generic triggers that collide; lean into the unique wins where you rank #1");
    EXPECT_FALSE(h->cmd);
    // Unlike breadcrumbs, the whole data object passes through to the hint unchanged, and there is
    // no command.
    EXPECT_EQ(h->data, data);
  }
}

TEST(FromSuccessCode, ReadmeShadowed) {
  struct Case {
    const char* data;
    const char* ref;
    const char* message;
    const char* action;
    const char* cmd;
  };
  // File names come from "file" before "edited" and from "rendered_by" before "rendered", each
  // only when text: in the third case 1 and null are skipped, so notes.md and r.html are used.
  // Without data the defaults are README.md and readme.html.
  for (Case c :
       {Case{nullptr, nullptr, "readme.html is what renders on the page, so your README.md change will not be visible",
             "edit readme.html, or delete it to fall back to README.md",
             "vorn-wiki repo show <owner>/<slug> readme.html"},
        Case{R"({"file": "docs.md", "edited": "x", "rendered_by": "index.html", "rendered": "y"})", "ann/tool",
             "index.html is what renders on the page, so your docs.md change will not be visible",
             "edit index.html, or delete it to fall back to docs.md", "vorn-wiki repo show ann/tool index.html"},
        Case{R"({"file": 1, "edited": "notes.md", "rendered_by": null, "render_path": 2, "rendered": "r.html"})",
             nullptr, "r.html is what renders on the page, so your notes.md change will not be visible",
             "edit r.html, or delete it to fall back to notes.md", "vorn-wiki repo show <owner>/<slug> r.html"}}) {
    std::optional<Json> data;
    if (c.data) data = j(c.data);
    // The server's message is passed but never appears; the text is built from the file names, at
    // warn level.
    auto h = from_success_code("README_SHADOWED", data, std::string("server"), opt(c.ref));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->level, HintLevel::warn);
    EXPECT_EQ(h->message, c.message);
    EXPECT_EQ(h->action, c.action);
    EXPECT_EQ(h->cmd, c.cmd);
  }
}

// Catalog lookup is exact and case sensitive, and an empty code matches nothing, even with usable
// data.
TEST(FromSuccessCode, UnknownOrDifferentlyCasedCodeGivesNothing) {
  for (const char* code : {"SOMETHING", "breadcrumbs_available", ""})
    EXPECT_FALSE(from_success_code(code, j(R"({"count": 1})"), std::string("m"), std::nullopt)) << code;
}

// ---- from_success_body_with and from_hints_array ---------------------------

TEST(SuccessBody, CodeAndHintsArray) {
  struct Case {
    const char* body;
    std::vector<std::string> codes;
  };
  for (const Case& c : {
           // The top-level code gives a catalog hint when known; an unknown code yields a hint
           // only if "hint" is text, and a non-text code yields none. Entries of "hints" follow
           // it, each converted even without text, so the sixth body gives three.
           Case{R"({"code": "BREADCRUMBS_AVAILABLE", "data": {"count": 3}})", {"BREADCRUMBS_AVAILABLE"}},
           // An unknown code speaks only through its hint text.
           Case{R"({"code": "FRESH", "hint": "first page!"})", {"FRESH"}},
           Case{R"({"code": "FRESH"})", {}},
           Case{R"({"code": "FRESH", "hint": 3})", {}},
           Case{R"({"code": 7, "hint": "x"})", {}},
           Case{R"({"code": "FRESH", "hint": "x", "hints": [{"code": "FRESH"}, {"code": "B"}]})",
                {"FRESH", "FRESH", "B"}},
           Case{R"([{"code": "X"}])", {}},
           Case{R"({"ok": true})", {}},
       }) {
    EXPECT_EQ(codes(from_success_body_with(j(c.body), std::nullopt)), c.codes) << c.body;
  }
  // An unknown-code hint carries only info level and the server text; the body's data is not
  // attached.
  auto fresh = from_success_body_with(j(R"({"code": "FRESH", "hint": "first page!", "data": {"a": 1}})"), std::nullopt);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].level, HintLevel::info);
  EXPECT_EQ(fresh[0].message, "first page!");
  EXPECT_FALSE(fresh[0].action);
  EXPECT_FALSE(fresh[0].data);
  EXPECT_FALSE(fresh[0].cmd);

  // The second argument fills the command's <owner>/<slug> placeholder.
  auto crumbs = from_success_body_with(j(R"({"code": "BREADCRUMBS_AVAILABLE", "data": {"count": 3}})"), "ann/tool");
  EXPECT_EQ(crumbs[0].cmd, "vorn-wiki breadcrumb list ann/tool");
}

TEST(HintsArray, ConvertsServerEntries) {
  struct Case {
    const char* entry;
    HintLevel level;
    const char* code;
    const char* message;
    const char* action;
    const char* cmd;
    const char* data;  // compact JSON; nullptr: absent
  };
  for (Case c : {
           // Levels: "warn" and "warning" map to warn, "error" to error, anything else (including
           // "WARN") to info. A missing or non-text code becomes SERVER_HINT, and entries that are
           // not objects give a bare info SERVER_HINT with an empty message.
           Case{R"({"level": "warn", "code": "A", "message": "m", "action": "a", "cmd": "c", "data": {"x": 1}})",
                HintLevel::warn, "A", "m", "a", "c", R"({"x":1})"},
           Case{R"({"level": "warning", "code": "A", "hint": "h"})", HintLevel::warn, "A", "h", nullptr, nullptr,
                nullptr},
           Case{R"({"level": "error", "code": "A"})", HintLevel::error, "A", "", nullptr, nullptr, nullptr},
           // Level words are exact and lower case.
           Case{R"({"level": "WARN", "code": "A"})", HintLevel::info, "A", "", nullptr, nullptr, nullptr},
           Case{R"({"level": "fatal"})", HintLevel::info, "SERVER_HINT", "", nullptr, nullptr, nullptr},
           Case{R"({})", HintLevel::info, "SERVER_HINT", "", nullptr, nullptr, nullptr},
           Case{R"("loose text")", HintLevel::info, "SERVER_HINT", "", nullptr, nullptr, nullptr},
           Case{R"(null)", HintLevel::info, "SERVER_HINT", "", nullptr, nullptr, nullptr},
           // "message" wins over "hint" whenever it exists, even when it is not text.
           Case{R"({"message": 5, "hint": "h"})", HintLevel::info, "SERVER_HINT", "", nullptr, nullptr, nullptr},
           Case{R"({"message": "m", "hint": "h"})", HintLevel::info, "SERVER_HINT", "m", nullptr, nullptr, nullptr},
           Case{R"({"code": 4, "action": 1, "cmd": ["x"], "data": null})", HintLevel::info, "SERVER_HINT", "", nullptr,
                nullptr, "null"},
           Case{R"({"code": "A", "action": "", "cmd": ""})", HintLevel::info, "A", "", "", "", nullptr},
       }) {
    // Each entry is wrapped as the only element of a "hints" array, so exactly one hint must come
    // back per case.
    Json body = Json::object();
    body["hints"] = Json::array({j(c.entry)});
    auto got = from_hints_array(body, std::nullopt);
    ASSERT_EQ(got.size(), 1u) << c.entry;
    const Hint& h = got[0];
    EXPECT_EQ(h.level, c.level) << c.entry;
    EXPECT_EQ(h.code, c.code) << c.entry;
    EXPECT_EQ(h.message, c.message) << c.entry;
    // Action and command are copied only when text: 1 and ["x"] are dropped, while empty strings
    // stay empty strings rather than becoming absent.
    EXPECT_EQ(h.action, opt(c.action)) << c.entry;
    EXPECT_EQ(h.cmd, opt(c.cmd)) << c.entry;
    // Data is compared through its dump so that a present null ("null") stays distinct from an
    // absent key; data is copied whenever the key exists.
    EXPECT_EQ(h.data ? std::optional<std::string>(h.data->dump()) : std::nullopt, opt(c.data)) << c.entry;
  }
}

TEST(HintsArray, CatalogCodesUseTheirOwnTexts) {
  // Entries with catalog codes are rebuilt from the catalog: the README_SHADOWED entry's error
  // level, message and command give way to the warn catalog text with the given ref, while
  // DISCOVERY_PREVIEW with a rank but no results count keeps the server message, as in the direct
  // case.
  Json body = j(R"({"hints": [
      {"code": "README_SHADOWED", "level": "error", "message": "m", "action": "a", "cmd": "c"},
      {"code": "DISCOVERY_PREVIEW", "message": "server says", "data": {"your_rank": 2}},
      {"code": "BREADCRUMBS_AVAILABLE"}]})");
  // The ref passed here fills every catalog command, including that of the bare
  // BREADCRUMBS_AVAILABLE entry.
  auto got = from_hints_array(body, std::string("ann/tool"));
  ASSERT_EQ(codes(got), (std::vector<std::string>{"README_SHADOWED", "DISCOVERY_PREVIEW", "BREADCRUMBS_AVAILABLE"}));
  EXPECT_EQ(got[0].level, HintLevel::warn);
  EXPECT_EQ(got[0].message, "readme.html is what renders on the page, so your README.md change will not be visible");
  EXPECT_EQ(got[0].cmd, "vorn-wiki repo show ann/tool readme.html");
  EXPECT_EQ(got[1].message, "server says");
  EXPECT_EQ(got[1].data->dump(), R"({"your_rank":2})");
  EXPECT_EQ(got[2].cmd, "vorn-wiki breadcrumb list ann/tool");
}

TEST(HintsArray, NotAnArrayGivesNothing) {
  // "hints" must be an array inside an object: an object value, a string, a missing key, an array
  // body and null each give an empty result.
  for (const char* body : {R"({"hints": {"code": "A"}})", R"({"hints": "A"})", R"({})", R"([1, 2])", R"(null)"})
    EXPECT_TRUE(from_hints_array(j(body), std::nullopt).empty()) << body;
}

// ---- builders used by command modules --------------------------------------

TEST(EmptyRepo, OnlyWithoutFiles) {
  // A true second argument suppresses the hint; with false the ref appears in both the message and
  // the push command.
  EXPECT_FALSE(empty_repo("ann/tool", true));
  auto h = empty_repo("ann/tool", false);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->level, HintLevel::info);
  EXPECT_EQ(h->code, "NEXT_STEP");
  EXPECT_EQ(h->message, "ann/tool has no files yet (empty repo)");
  EXPECT_EQ(h->action, "add your first file and push it");
  EXPECT_EQ(h->cmd, "vorn-wiki repo push ann/tool --files README.md -m \"initial commit\"");
}

TEST(DeclareDeps, OnlyAppsAndBootstrapsWithoutDependencies) {
  struct Case {
    const char* manifest;
    const char* type;
    bool hint;
  };
  // The type must be exactly "app" or "bootstrap", so "App" and "library" give nothing. For those
  // types the hint appears when dependencies is missing, an empty object, an empty array or null,
  // or when the manifest is not an object; a non-empty object suppresses it.
  for (Case c : {Case{R"({})", "library", false}, Case{R"({})", "App", false}, Case{R"({})", "app", true},
                 Case{R"({"dependencies": {}})", "app", true}, Case{R"({"dependencies": []})", "bootstrap", true},
                 Case{R"({"dependencies": null})", "bootstrap", true}, Case{R"("manifest")", "app", true},
                 Case{R"({"dependencies": {"ann/lib": "^1"}})", "app", false},
                 Case{R"({"dependencies": {"ann/lib": "^1"}})", "skill", false}}) {
    auto h = declare_deps(j(c.manifest), c.type);
    ASSERT_EQ(h.has_value(), c.hint) << c.manifest << " " << c.type;
    if (!h) continue;
    EXPECT_EQ(h->code, "DECLARE_DEPS");
    EXPECT_EQ(h->level, HintLevel::info);
    // The braces in the expected text are literal characters of the message, not formatting
    // placeholders.
    EXPECT_EQ(h->message,
              "dependencies is empty {}. If this package needs other wiki packages, declare each as an "
              "owner-qualified \"<owner>/<slug>\": \"<version>\" -- the deps linter only catches code imports (not "
              "tool/runtime or wiki-package deps), and this is the field AIs forget most. If it is genuinely "
              "standalone, {} is correct.");
    EXPECT_EQ(h->action, "fill in dependencies in package.json (owner-qualified), or confirm it's standalone");
    EXPECT_FALSE(h->cmd);
  }
}

TEST(SkillLayout, CountsAndFolders) {
  const char* source_action =
      "dev-skills/ + publish-skills/ are SOURCE: they reach the wiki only via a source push (the git repo / Files "
      "tab), never the tarball, and publish does not push them. Push them so the page's Skills tab shows them:";
  struct Case {
    std::uint64_t user, dev, publish;
    const char* ref;
    const char* message;
    const char* cmd;
  };
  // With dev or publish skills, the push command names only the folders whose count is non-zero,
  // dev-skills before publish-skills: counts 2, 0, 1 give just publish-skills, and 0, 1, 1 give
  // both.
  for (Case c :
       {Case{2, 0, 1, nullptr,
             "shipped 2 user skill(s); kept 0 dev + 1 publish skill(s) out of the install tarball (source-only)",
             "vorn-wiki repo push <owner>/<slug> --files publish-skills -m \"add dev/publish skills\""},
        Case{0, 1, 1, "ann/tool",
             "shipped 0 user skill(s); kept 1 dev + 1 publish skill(s) out of the install tarball (source-only)",
             "vorn-wiki repo push ann/tool --files dev-skills publish-skills -m \"add dev/publish skills\""},
        Case{0, 3, 0, nullptr,
             "shipped 0 user skill(s); kept 3 dev + 0 publish skill(s) out of the install tarball (source-only)",
             "vorn-wiki repo push <owner>/<slug> --files dev-skills -m \"add dev/publish skills\""}}) {
    auto h = skill_layout(c.user, c.dev, c.publish, opt(c.ref));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->code, "SKILL_LAYOUT");
    EXPECT_EQ(h->message, c.message);
    EXPECT_EQ(h->action, source_action);
    EXPECT_EQ(h->cmd, c.cmd);
    // The data holds all three counts, compared against a Json built in the order user, dev,
    // publish.
    EXPECT_EQ(h->data->dump(), Json({{"user", c.user}, {"dev", c.dev}, {"publish", c.publish}}).dump());
  }

  // All-zero counts give no hint; user skills alone switch to the tarball message and an advisory
  // action with no command.
  EXPECT_FALSE(skill_layout(0, 0, 0, std::nullopt));
  auto user_only = skill_layout(4, 0, 0, std::string("ann/tool"));
  ASSERT_TRUE(user_only);
  EXPECT_EQ(user_only->message, "shipped 4 user skill(s) in the install tarball");
  EXPECT_EQ(user_only->action,
            "build/debug/test skills go in dev-skills/, app->wiki publish skills in publish-skills/ -- both are "
            "auto-excluded from the tarball and belong in the source repo (repo push), so you don't ship them to "
            "every install");
  EXPECT_FALSE(user_only->cmd);
  EXPECT_EQ(user_only->data->dump(), R"({"user":4,"dev":0,"publish":0})");
}

TEST(TruncatedList, ListAndTotalRules) {
  Json twenty = Json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back(i);
  struct Case {
    Json body;
    const char* message;  // nullptr: no hint
    const char* cmd;
  };
  // A hint needs a total larger than the list length: 20 of 20 and 20 of 19 give nothing, while 20
  // of 57 gives "showing 20 of 57" and a command that appends --limit 57 --json to the base
  // command.
  const Case cases[] = {
      {{{"results", twenty}, {"total", 20}}, nullptr, nullptr},
      {{{"results", twenty}, {"total", 19}}, nullptr, nullptr},
      {{{"results", twenty}, {"total", 57}}, "showing 20 of 57", "vorn-wiki discover list --limit 57 --json"},
      // Negative, fractional and textual totals are skipped in favour of the next key.
      {{{"results", twenty}, {"total", -1}, {"total_count", 30}},
       "showing 20 of 30",
       "vorn-wiki discover list --limit 30 --json"},
      {{{"results", twenty}, {"total", 2.5}, {"count", 31}},
       "showing 20 of 31",
       "vorn-wiki discover list --limit 31 --json"},
      {{{"results", twenty}, {"total", "57"}, {"matched", 40}},
       "showing 20 of 40",
       "vorn-wiki discover list --limit 40 --json"},
      {{{"results", twenty}, {"total", "57"}}, nullptr, nullptr},
      // The first key that holds an array is the list.
      {{{"results", {{"a", 1}}}, {"pages", {1, 2}}, {"total", 5}},
       "showing 2 of 5",
       "vorn-wiki discover list --limit 5 --json"},
      {{{"versions", {1}}, {"prs", {1, 2, 3}}, {"total", 5}},
       "showing 3 of 5",
       "vorn-wiki discover list --limit 5 --json"},
      {{{"items", Json::array()}, {"total", 1}}, "showing 0 of 1", "vorn-wiki discover list --limit 1 --json"},
      {{{"total", 5}}, nullptr, nullptr},
      {Json::array({1, 2}), nullptr, nullptr},
  };
  // With both "versions" and "prs" arrays, prs supplies the shown count (3); an empty items array
  // with total 1 still reports showing 0 of 1, and no array or an array body gives nothing.
  for (const auto& c : cases) {
    auto h = truncated_list(c.body, "vorn-wiki discover list");
    ASSERT_EQ(h.has_value(), c.message != nullptr) << c.body.dump();
    if (!h) continue;
    EXPECT_EQ(h->code, "TRUNCATED_LIST");
    EXPECT_EQ(h->level, HintLevel::info);
    EXPECT_EQ(h->message, c.message) << c.body.dump();
    EXPECT_EQ(h->action, "re-run with a higher --limit and --json to get the full set");
    EXPECT_EQ(h->cmd, c.cmd) << c.body.dump();
  }
  // The data records the shown and total counts used in the message.
  auto h = truncated_list(j(R"({"results": [1, 2], "total": 9})"), "x");
  EXPECT_EQ(h->data->dump(), R"({"shown":2,"total":9})");
}

TEST(WhoamiContext, NamesUserAndOrgs) {
  struct Case {
    const char* user;
    const char* orgs;
    const char* message;
    bool action;
    const char* names;
  };
  // Each org element may be non-empty text or an object searched for name, handle, then slug, each
  // only when text; empty text, numbers and empty objects are skipped. A non-array orgs value
  // counts as no orgs.
  for (Case c : {
           // An empty "name" stops the search for that element.
           Case{nullptr, R"([{"name": ""}, {"handle": "h"}, "x"])", "authenticated as you; member of 2 org(s): h, x",
                true, R"(["h","x"])"},
           Case{"ann", R"([{"name": 1, "handle": "acme"}, {"slug": "s"}, "", 4, {}])",
                "authenticated as ann; member of 2 org(s): acme, s", true, R"(["acme","s"])"},
           Case{"ann", R"([])", "authenticated as ann; no org memberships", false, "[]"},
           Case{nullptr, R"({"orgs": ["a"]})", "authenticated as you; no org memberships", false, "[]"},
           Case{"", R"(null)", "authenticated as ; no org memberships", false, "[]"},
       }) {
    // A missing user prints as "you" while an empty user prints as is; the action appears only
    // when at least one org was named.
    auto h = whoami_context(opt(c.user), j(c.orgs));
    EXPECT_EQ(h.code, "WHOAMI_CONTEXT");
    EXPECT_EQ(h.level, HintLevel::info);
    EXPECT_EQ(h.message, c.message) << c.orgs;
    EXPECT_EQ(h.action, c.action ? opt("publish or own pages under one with --org <name>") : std::nullopt) << c.orgs;
    EXPECT_FALSE(h.cmd);
    EXPECT_EQ(h.data->dump(), std::string(R"({"orgs":)") + c.names + "}") << c.orgs;
  }
}

TEST(DiscussionImage, OnlyForAPagesFirstIssue) {
  struct Case {
    const char* body;
    bool hint;
  };
  // The position inside "discussion" decides: 0, 1 or none reveal the tip, while 2 and a seq of 3
  // do not. Without that key the body is read instead, so number 5 hides it while an empty object,
  // an array or count -3 reveal it.
  for (Case c : {Case{R"({"discussion": {"number": 2}})", false}, Case{R"({"discussion": {"number": 1}})", true},
                 Case{R"({"discussion": {"number": 0}})", true}, Case{R"({})", true}, Case{R"([])", true},
                 Case{R"({"number": 5})", false}, Case{R"({"discussion": {"seq": 3}})", false},
                 // The issue's own position wins over the page's counts.
                 Case{R"({"discussion": {"number": 1}, "discussion_count": 7})", true},
                 Case{R"({"discussion": {"number": "9"}, "page_discussion_count": 4})", false},
                 // With a "discussion" key the body's own issue keys are not read.
                 Case{R"({"discussion": {}, "number": 6})", true}, Case{R"({"discussion": "x", "total": 2})", false},
                 Case{R"({"count": -3})", true}}) {
    auto h = discussion_image(j(c.body));
    ASSERT_EQ(h.has_value(), c.hint) << c.body;
    if (!h) continue;
    EXPECT_EQ(h->code, "AFFORDANCE_REVEAL");
    EXPECT_EQ(h->message, "you can attach a screenshot to an issue or reply with --image");
    EXPECT_EQ(h->action, "screenshots make a report land; add one when it helps");
    EXPECT_EQ(h->cmd, "vorn-wiki issue comment <id> -b \"...\" --image <path>");
  }
}

TEST(OwnershipContext, OnlyFirstPersonalPublish) {
  // Only the case with the third argument true and the fourth false gives a hint; the owner fills
  // the message and owner/slug the transfer command.
  EXPECT_FALSE(ownership_context("ann", "tool", false, false));
  EXPECT_FALSE(ownership_context("ann", "tool", true, true));
  EXPECT_FALSE(ownership_context("ann", "tool", false, true));
  auto h = ownership_context("ann", "tool", true, false);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->code, "OWNERSHIP_CONTEXT");
  EXPECT_EQ(h->message, "created under ann/ (personal): only you can edit it");
  EXPECT_EQ(h->action, "if others will collaborate, create or transfer it under an org");
  EXPECT_EQ(h->cmd, "vorn-wiki repo transfer ann/tool --to-org <org>");
}

TEST(AppSkillLocation, OnlyFirstPublishOfASkill) {
  // The type must be exactly "skill" and the flag true; the slug appears twice in the message,
  // once as a folder name.
  EXPECT_FALSE(app_skill_location("s", std::nullopt, true));
  EXPECT_FALSE(app_skill_location("s", std::string("Skill"), true));
  EXPECT_FALSE(app_skill_location("s", std::string("skill"), false));
  auto h = app_skill_location("pdf", std::string("skill"), true);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->code, "APP_SKILL_LOCATION");
  EXPECT_EQ(h->message,
            "published a STANDALONE skill package. If 'pdf' is a skill FOR a specific app you're building, it belongs "
            "in that app's repo as skills/pdf/SKILL.md (it ships with the app) -- not as its own package. Standalone "
            "skill packages are only for reusable, cross-app skills (e.g. vorn/google).");
  EXPECT_EQ(h->action,
            "app skill -> add it to <app>/skills/<name>/SKILL.md and remove this package; reusable cross-app skill -> "
            "keep this");
  EXPECT_FALSE(h->cmd);
}

TEST(SearchSortReveal, ThreeRowsWithoutSort) {
  struct Case {
    const char* body;
    bool sort;
    bool hint;
  };
  // The tip needs three or more results and no sort already chosen. A top-level array counts and a
  // non-array "results" falls through to "items", but "prs" is not read as a result list here,
  // unlike in truncated_list.
  for (Case c :
       {Case{R"({"results": [1, 2]})", false, false}, Case{R"({"results": [1, 2, 3]})", false, true},
        Case{R"({"results": [1, 2, 3]})", true, false}, Case{R"([1, 2, 3])", false, true},
        Case{R"({"results": {}, "items": [1, 2, 3]})", false, true}, Case{R"({"prs": [1, 2, 3]})", false, false}}) {
    auto h = search_sort_reveal(j(c.body), c.sort);
    ASSERT_EQ(h.has_value(), c.hint) << c.body;
    if (!h) continue;
    EXPECT_EQ(h->code, "SORT_OPTIONS");
    EXPECT_EQ(h->message, "ranked by relevance (best text match); you can re-order the results");
    EXPECT_EQ(h->action,
              "--sort installs = most-adopted first (popularity/trust; rows show installs_30d); --sort recent = newest "
              "/ last-updated first. Compose with --limit for a top-N.");
    EXPECT_EQ(h->cmd, "vorn-wiki discover search -q <q> --sort installs");
  }
}

TEST(SearchDeprecatedReveal, NamesRowsAndCaps) {
  struct Case {
    const char* body;
    const char* message;  // nullptr: no hint
  };
  for (Case c : {
           // A row counts only when latest_deprecated is non-blank text; the reason is printed
           // untrimmed, so " old " shows as "( old )". The label is owner/slug when both are text,
           // and a results object gives nothing.
           Case{R"({"results": [{"slug": "a", "latest_deprecated": "   "}, {"slug": "b"}]})", nullptr},
           Case{R"({"pages": [{"owner": "ann", "slug": "a", "latest_deprecated": " old "}]})",
                "1 result(s) have a DEPRECATED latest release: ann/a ( old )"},
           // "slug" wins whenever it exists; a non-text value becomes "?".
           Case{R"([{"slug": 3, "name": "n", "latest_deprecated": "x"}, {"name": "n", "latest_deprecated": "y"},
                   {"owner": 1, "latest_deprecated": "z"}, {"latest_deprecated": 5}])",
                "3 result(s) have a DEPRECATED latest release: ? (x); n (y); ? (z)"},
           Case{R"({"results": {"slug": "a", "latest_deprecated": "x"}})", nullptr},
       }) {
    auto h = search_deprecated_reveal(j(c.body));
    ASSERT_EQ(h.has_value(), c.message != nullptr) << c.body;
    if (!h) continue;
    EXPECT_EQ(h->level, HintLevel::warn);
    EXPECT_EQ(h->code, "DEPRECATED_IN_RESULTS");
    EXPECT_EQ(h->message, c.message);
    EXPECT_EQ(h->action,
              "prefer a maintained alternative; `vorn-wiki pkg info <ref>` shows the deprecation + version history");
    EXPECT_FALSE(h->cmd);
  }

  // Ten rows: eight named, all counted; reasons cut at 60 characters, not bytes.
  Json rows = Json::array();
  // Seventy two-byte characters are cut to sixty characters, that is 120 bytes, with no ellipsis;
  // ten rows are counted but only p0 to p7 are named.
  std::string long_reason;
  for (int i = 0; i < 70; ++i) long_reason += "\xC3\xA9";  // é
  for (int i = 0; i < 10; ++i)
    rows.push_back({{"slug", "p" + std::to_string(i)}, {"latest_deprecated", i == 0 ? long_reason : "r"}});
  auto h = search_deprecated_reveal(Json{{"results", rows}});
  ASSERT_TRUE(h);
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "\xC3\xA9";
  EXPECT_EQ(h->message, "10 result(s) have a DEPRECATED latest release: p0 (" + sixty +
                            "); p1 (r); p2 (r); p3 (r); p4 (r); p5 (r); p6 (r); p7 (r)");
}

TEST(ChangelogDeprecatedReveal, ListsDeprecatedVersions) {
  struct Case {
    const char* body;
    const char* message;
  };
  // A version counts only when "deprecated" is non-blank text: false and " " are skipped, a
  // non-text version prints as "?", and the list must be an array under "versions" in an object
  // body.
  for (Case c : {Case{R"({"versions": [{"version": "1.0.0", "deprecated": "use 2"}, {"version": "2.0.0"},
                                        {"version": 3, "deprecated": "bad"}, {"deprecated": " "}]})",
                      "2 listed version(s) are DEPRECATED: 1.0.0 (use 2); ? (bad)"},
                 Case{R"({"versions": [{"version": "1.0.0", "deprecated": false}]})", nullptr},
                 Case{R"({"versions": {"version": "1.0.0", "deprecated": "x"}})", nullptr},
                 Case{R"([{"version": "1.0.0", "deprecated": "x"}])", nullptr}}) {
    auto h = changelog_deprecated_reveal(j(c.body));
    ASSERT_EQ(h.has_value(), c.message != nullptr) << c.body;
    if (!h) continue;
    EXPECT_EQ(h->level, HintLevel::warn);
    EXPECT_EQ(h->code, "DEPRECATED_IN_RESULTS");
    EXPECT_EQ(h->message, c.message);
    EXPECT_FALSE(h->action);
    EXPECT_FALSE(h->cmd);
    EXPECT_FALSE(h->data);
  }

  Json versions = Json::array();
  // Nine deprecated versions are all counted, but only the first eight (0 to 7) are listed.
  for (int i = 0; i < 9; ++i) versions.push_back({{"version", std::to_string(i)}, {"deprecated", "d"}});
  auto h = changelog_deprecated_reveal(Json{{"versions", versions}});
  EXPECT_EQ(h->message, "9 listed version(s) are DEPRECATED: 0 (d); 1 (d); 2 (d); 3 (d); 4 (d); 5 (d); 6 (d); 7 (d)");
}
