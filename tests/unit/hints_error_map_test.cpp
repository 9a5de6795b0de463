// The error map: advice from error texts, HTTP replies and server codes.
#include "hint_list.hpp"
#include "hints/error_map.hpp"

#include <gtest/gtest.h>

using hints::Hint;
using hints::HintLevel;
using namespace hints::error_map;

using testsupport::codes;
using testsupport::opt;

namespace {

// Turns a possibly null JSON text into the optional payload the map functions take: nullptr gives
// an empty optional, meaning no data at all, which the tables keep apart from JSON null or an
// empty object.
std::optional<Json> data_of(const char* text) {
  if (!text) return std::nullopt;
  return Json::parse(text);
}

// One expected hint; nullptr for an absent action or command.
struct Expect {
  // Compared against Hint::level; the tables use only error and warn here, while the info level
  // appears only in the server-advice tests further down.
  HintLevel level;
  const char* code;
  const char* message;
  // Both optional fields go through opt, so a nullptr row checks that the hint has no value here,
  // not that it holds an empty string.
  const char* action;
  const char* cmd;
};

// Each field is checked with EXPECT rather than ASSERT, so one row reports every mismatched field
// at once; the label names the table row in the failure output. The hint's data field is not
// checked here, and tests that care about it check it on their own.
void expect_hint(const Hint& h, const Expect& e, const std::string& label) {
  EXPECT_EQ(h.level, e.level) << label;
  EXPECT_EQ(h.code, e.code) << label;
  EXPECT_EQ(h.message, e.message) << label;
  EXPECT_EQ(h.action, opt(e.action)) << label;
  EXPECT_EQ(h.cmd, opt(e.cmd)) << label;
}

}  // namespace

// ---- from_error ------------------------------------------------------------

TEST(FromError, FirstMatchingRuleDecides) {
  // The three rules this test reaches; each case expects at most one hint, so the first rule that
  // matches decides. For "returned 401: could not connect", both the 401 rule and the network
  // words match, and the result is auth, so the 401 rule is tried first.
  const Expect auth{HintLevel::error, "NOT_AUTHENTICATED", "no valid token for the registry", nullptr,
                    "vorn-wiki auth token --set <TOKEN>"};
  const Expect rate{HintLevel::warn, "RATE_LIMITED", "rate limit exceeded; retry shortly", nullptr, nullptr};
  const Expect net{HintLevel::error, "NETWORK", "could not reach the registry",
                   "check connectivity and the VORN_REZO_REGISTRY value", "vorn-wiki doctor"};
  struct Case {
    const char* text;
    const Expect* expect;
  };
  // A null expect means no rule matched and from_error must return an empty vector. "returned
  // 4010" still maps to auth, so the status is matched as text within the message rather than as a
  // whole number. 403 matches no rule, and neither do "Connection refused" and "dns error",
  // because their case differs from the network words.
  for (Case c :
       {Case{"GET /api/x returned 401: unauthorized", &auth}, Case{"GET /api/x returned 429: slow down", &rate},
        // 401 is tested before the network words.
        Case{"GET /api/x returned 401: could not connect", &auth}, Case{"POST /api/y returned 429: timed out", &rate},
        Case{"connection refused", &net}, Case{"peer disconnected", &net}, Case{"host unreachable", &net},
        Case{"DNS lookup failed", &net}, Case{"operation timed out after 5s", &net},
        Case{"sending: could not reach host", &net},
        // The words are case-sensitive.
        Case{"error sending request: dns error", nullptr}, Case{"Connection refused", nullptr},
        Case{"GET /api/x returned 4010", &auth}, Case{"GET /api/x returned 403: forbidden", nullptr},
        Case{"", nullptr}}) {
    // from_error takes only the error text and returns a vector of hints, which is empty when no
    // rule applies, as it is for the empty string.
    auto got = from_error(c.text);
    if (!c.expect) {
      EXPECT_TRUE(got.empty()) << c.text;
      continue;
    }
    // ASSERT inside the loop ends the whole test on a size mismatch, so later rows are not checked
    // until that row passes; it also keeps got[0] from being read out of range.
    ASSERT_EQ(got.size(), 1u) << c.text;
    expect_hint(got[0], *c.expect, c.text);
  }
}

// ---- scalar and string_list ------------------------------------------------

TEST(Scalar, NumbersAndStringsOnly) {
  // The rows give scalar an optional JSON payload and a key. The result is text only when the
  // key's value is a number or a string.
  struct Case {
    const char* data;
    const char* result;
  };
  // Numbers are printed as JSON numbers, so 1e100 comes back as "1e+100" and 2.5 as "2.5". A
  // present empty string stays "" and is not treated as missing. Booleans, null, arrays, objects,
  // a missing key, a payload that is not an object, and no payload all give an empty optional.
  for (Case c :
       {Case{R"({"k": 30})", "30"}, Case{R"({"k": "30"})", "30"}, Case{R"({"k": ""})", ""}, Case{R"({"k": -4})", "-4"},
        Case{R"({"k": 2.5})", "2.5"}, Case{R"({"k": 1e100})", "1e+100"}, Case{R"({"k": true})", nullptr},
        Case{R"({"k": null})", nullptr}, Case{R"({"k": [1]})", nullptr}, Case{R"({"k": {"a": 1}})", nullptr},
        Case{R"({"other": 1})", nullptr}, Case{R"([30])", nullptr}, Case{R"("k")", nullptr}, Case{nullptr, nullptr}}) {
    // The label falls back to "(no data)" because c.data is nullptr for the absent-payload row,
    // and a null char pointer cannot be streamed.
    EXPECT_EQ(scalar(data_of(c.data), "k"), opt(c.result)) << (c.data ? c.data : "(no data)");
  }
}

// string_list takes the value itself, not a key. It keeps only the string elements and joins them
// with ", ", so ["a", 1, "b"] gives "a, b". It returns nothing when the value is not an array,
// when no strings remain, or when the joined text would be empty, as it is for [""].
TEST(StringList, JoinsStringElementsAndRejectsEmpty) {
  struct Case {
    const char* value;
    const char* result;
  };
  for (Case c : {Case{R"(["a", 1, "b"])", "a, b"}, Case{R"(["only"])", "only"}, Case{R"([1, 2])", nullptr},
                 Case{R"([])", nullptr}, Case{R"([""])", nullptr}, Case{R"("a")", nullptr},
                 Case{R"({"a": "b"})", nullptr}, Case{nullptr, nullptr}}) {
    EXPECT_EQ(string_list(data_of(c.value)), opt(c.result)) << (c.value ? c.value : "(missing)");
  }
}

// ---- from_server_code: every row of the table ------------------------------

TEST(FromServerCode, TableRows) {
  // The status is part of each row because at least one code maps differently by status:
  // PAGE_JSON_INVALID gives the "stored page.json" message at 409 and the "you pushed" message at
  // 400.
  struct Case {
    const char* code;
    const char* data;
    std::uint16_t status;
    Expect expect;
  };
  // Shared action texts are kept in locals so that the several rows for one code can be checked
  // against the same wording whichever data fallback they take.
  const char* no_hero_action =
      "set one: page hero <ref> --headline \"...\" --subhead \"...\" --screenshot docs/shot.png";
  // BAD_SINCE quotes the given value in its message only when that value is non-empty. An empty
  // "since" string and a missing payload both give the generic message, but the action stays the
  // same.
  const char* since_action =
      "pass a valid semver (e.g. --since 1.0.14); it need not be a published version, but it must parse";
  // BAD_WEIGHT names the weight from "key" when that is a scalar, or else from "weight". In the
  // row {"key": true, "weight": 7}, the boolean key is rejected by the scalar rules, so the name
  // becomes '7'. With neither field usable, the message has no name.
  const char* weight_action = "pass numeric weights, e.g. admin scoring --set stars=3 installs=5";
  // The default list is used when "allowed" is missing or is not an array. A present array is
  // joined from its string elements, so ["png", 3, "gif"] gives "png, gif". A present empty array
  // gives an empty list between "of:" and the parenthesis instead of falling back to these
  // defaults.
  const char* default_types = "attach one of: png, jpg, jpeg, webp, gif (SVG is rejected as scriptable)";
  // DEPENDENCY_CONFLICT lists only conflict entries that are objects with a slug, each with the
  // string elements of its allSpecs. A non-array allSpecs gives "(specs: )". An entry with no slug
  // and a bare string are skipped, and when nothing is left the message has no colon part.
  const char* conflict_action =
      "one declared range excludes the version the others need; find the stale declarer (pkg verbs name it from "
      "installed-state) and widen/bump its range";
  // DISCOVERY_REQUIRED adds "; missing: ..." only when the missing list has at least one string.
  // An empty list and an absent payload give the same plain message.
  const char* discovery_action =
      "add to package.json: discovery_triggers (a few short user phrasings), discovery_pitch (one line), and "
      "sample_prompts ([{ label, prompt }]); run `vorn-wiki pkg lint` to check";
  // Rows whose payload is absent or lacks a field check the placeholder text that takes its place.
  // For example, PR_IS_DRAFT becomes the hint code DRAFT_BLOCKS_MERGE, and its command ends with
  // 12 when pr_id is 12 and with "<id>" otherwise. So the hint code need not equal the server
  // code.
  const HintLevel E = HintLevel::error, W = HintLevel::warn;
  // RATE_LIMITED accepts retry_after as the number 30 or the string "30", and both give "wait
  // 30s". RENAME_EXISTS uses owner/slug, then the slug alone, then "that slug". A payload that is
  // an array, like "[1]", is read as having no fields, so HARD_DELETE_NEEDS_CONFIRM falls back to
  // "<owner>/<slug>".
  const Case cases[] = {
      {"NO_HERO", nullptr, 400, {W, "NO_HERO", "no hero is set on this page", no_hero_action, nullptr}},
      {"HERO_REQUIRED",
       nullptr,
       400,
       {E, "HERO_REQUIRED",
        "this package needs a hero (billboard headline + subhead + screenshot; headline/subhead >= 4 chars)",
        "declare a hero in package.json, or set it with `vorn-wiki page hero`", nullptr}},
      {"BAD_SINCE",
       R"({"since": "1.x"})",
       400,
       {E, "BAD_SINCE", "'1.x' is not a valid semver for `since`", since_action, nullptr}},
      {"BAD_SINCE",
       R"({"since": ""})",
       400,
       {E, "BAD_SINCE", "the `since` value is not a valid semver", since_action, nullptr}},
      {"BAD_SINCE", nullptr, 400, {E, "BAD_SINCE", "the `since` value is not a valid semver", since_action, nullptr}},
      {"BAD_VOUCH",
       nullptr,
       400,
       {E, "BAD_VOUCH", "the build vouch sha256 must be 64 hex characters",
        "recompute the artifact's sha256 (lowercase hex digest) and retry", nullptr}},
      {"BAD_WEIGHT",
       R"({"key": "stars", "weight": "x"})",
       400,
       {E, "BAD_WEIGHT", "scoring weight 'stars' must be a number", weight_action, nullptr}},
      {"BAD_WEIGHT",
       R"({"weight": "lots"})",
       400,
       {E, "BAD_WEIGHT", "scoring weight 'lots' must be a number", weight_action, nullptr}},
      {"BAD_WEIGHT",
       R"({"key": true, "weight": 7})",
       400,
       {E, "BAD_WEIGHT", "scoring weight '7' must be a number", weight_action, nullptr}},
      {"BAD_WEIGHT", nullptr, 400, {E, "BAD_WEIGHT", "a scoring weight must be a number", weight_action, nullptr}},
      {"BAD_SECRET_NAME",
       nullptr,
       400,
       {E, "BAD_SECRET_NAME", "secret name must match [A-Za-z_][A-Za-z0-9_]* and be at most 128 chars",
        "rename it (letters/digits/underscore, not starting with a digit)", nullptr}},
      {"BAD_FEATURE_ACTION",
       R"({"action": "promote"})",
       400,
       {E, "BAD_FEATURE_ACTION", "invalid feature action 'promote'", "use boost, suppress, or clear", nullptr}},
      {"BAD_FEATURE_ACTION",
       nullptr,
       400,
       {E, "BAD_FEATURE_ACTION", "invalid feature action ''", "use boost, suppress, or clear", nullptr}},
      {"BAD_ATTACHMENT_TYPE",
       R"({"ext": "svg"})",
       400,
       {E, "BAD_ATTACHMENT_TYPE", "'.svg' is not an allowed image attachment", default_types, nullptr}},
      {"BAD_ATTACHMENT_TYPE",
       R"({"ext": "svg", "allowed": []})",
       400,
       {E, "BAD_ATTACHMENT_TYPE", "'.svg' is not an allowed image attachment",
        "attach one of:  (SVG is rejected as scriptable)", nullptr}},
      {"BAD_ATTACHMENT_TYPE",
       R"({"allowed": ["png", 3, "gif"]})",
       400,
       {E, "BAD_ATTACHMENT_TYPE", "that file type is not an allowed image attachment",
        "attach one of: png, gif (SVG is rejected as scriptable)", nullptr}},
      {"BAD_ATTACHMENT_TYPE",
       R"({"allowed": "png"})",
       400,
       {E, "BAD_ATTACHMENT_TYPE", "that file type is not an allowed image attachment", default_types, nullptr}},
      {"PR_IS_DRAFT",
       R"({"pr_id": 12})",
       409,
       {W, "DRAFT_BLOCKS_MERGE", "this PR is a draft; drafts cannot be merged", "mark it ready, then merge",
        "vorn-wiki pr ready 12"}},
      {"PR_IS_DRAFT",
       nullptr,
       409,
       {W, "DRAFT_BLOCKS_MERGE", "this PR is a draft; drafts cannot be merged", "mark it ready, then merge",
        "vorn-wiki pr ready <id>"}},
      {"SECRETS_CAP",
       nullptr,
       409,
       {W, "SECRETS_CAP", "this page is at its secrets cap (100)",
        "remove a secret before adding another (secret rm <ref> <name>)", nullptr}},
      {"SECRET_TOO_LARGE",
       nullptr,
       413,
       {E, "SECRET_TOO_LARGE", "the secret value exceeds the 64KB limit", "store a smaller value or a reference to it",
        nullptr}},
      {"SECRET_NOT_FOUND",
       R"({"name": "API_KEY"})",
       404,
       {E, "SECRET_NOT_FOUND", "no secret named 'API_KEY' on this page", "list the page's secrets: secret list <ref>",
        nullptr}},
      {"SECRET_NOT_FOUND",
       R"({"name": 5})",
       404,
       {E, "SECRET_NOT_FOUND", "no secret named '5' on this page", "list the page's secrets: secret list <ref>",
        nullptr}},
      {"SECRET_NOT_FOUND",
       nullptr,
       404,
       {E, "SECRET_NOT_FOUND", "no secret by that name on this page", "list the page's secrets: secret list <ref>",
        nullptr}},
      {"NOTHING_TO_EDIT",
       nullptr,
       400,
       {W, "NOTHING_TO_EDIT", "no changes were provided, so nothing was updated", "pass at least one field to change",
        nullptr}},
      {"FORK_EXISTS",
       R"({"owner": "ann", "slug": "tool"})",
       409,
       {W, "FORK_EXISTS", "you already have a fork at ann/tool",
        "edit it, or open it when ready: page visibility ann/tool public", nullptr}},
      {"FORK_EXISTS",
       nullptr,
       409,
       {W, "FORK_EXISTS", "you already have a fork at <owner>/<slug>",
        "edit it, or open it when ready: page visibility <owner>/<slug> public", nullptr}},
      {"FORK_SAME_OWNER",
       R"({"slug": "tool"})",
       409,
       {W, "FORK_SAME_OWNER", "you already own the source <owner>/tool; no fork needed",
        "edit it directly, or open a PR with your change", nullptr}},
      {"TRIGGERS_CAP",
       R"({"max": 20})",
       409,
       {W, "TRIGGERS_CAP", "this page is at its discovery-trigger cap (20)",
        "remove some triggers before adding more (discover triggers <ref> --remove <trigger>)", nullptr}},
      {"TRIGGERS_CAP",
       nullptr,
       409,
       {W, "TRIGGERS_CAP", "this page is at its discovery-trigger cap",
        "remove some triggers before adding more (discover triggers <ref> --remove <trigger>)", nullptr}},
      {"RATE_LIMITED",
       R"({"retry_after": 30})",
       429,
       {W, "RATE_LIMITED", "rate limit exceeded", "wait 30s and retry", nullptr}},
      {"RATE_LIMITED",
       R"({"retry_after": "30"})",
       429,
       {W, "RATE_LIMITED", "rate limit exceeded", "wait 30s and retry", nullptr}},
      {"RATE_LIMITED",
       nullptr,
       429,
       {W, "RATE_LIMITED", "rate limit exceeded", "slow down and retry shortly", nullptr}},
      {"RENAME_EXISTS",
       R"({"owner": "ann", "slug": "tool"})",
       409,
       {E, "RENAME_EXISTS", "a page already exists at ann/tool", "choose a different target slug", nullptr}},
      {"RENAME_EXISTS",
       R"({"slug": "tool"})",
       409,
       {E, "RENAME_EXISTS", "a page already exists at tool", "choose a different target slug", nullptr}},
      {"RENAME_EXISTS",
       R"({"owner": "ann"})",
       409,
       {E, "RENAME_EXISTS", "a page already exists at that slug", "choose a different target slug", nullptr}},
      {"PAGE_NOT_FOUND",
       R"({"owner": "ann", "slug": "tool"})",
       404,
       {E, "PAGE_NOT_FOUND", "no such page ann/tool, or you don't have access to it",
        "double-check the owner/slug; if it is private you may need manage access", nullptr}},
      {"PAGE_NOT_FOUND",
       R"({"owner": "ann"})",
       404,
       {E, "PAGE_NOT_FOUND", "no such page that page, or you don't have access to it",
        "double-check the owner/slug; if it is private you may need manage access", nullptr}},
      {"RELEASE_NOT_FOUND",
       R"({"owner": "ann", "slug": "tool", "version": "2.0.0"})",
       404,
       {E, "RELEASE_NOT_FOUND", "no release 2.0.0 on ann/tool", "list the existing releases",
        "vorn-wiki release list ann/tool"}},
      {"RELEASE_NOT_FOUND",
       R"({"slug": "tool", "version": "2.0.0"})",
       404,
       {E, "RELEASE_NOT_FOUND", "no release 2.0.0 on tool", "list the existing releases",
        "vorn-wiki release list tool"}},
      {"RELEASE_NOT_FOUND",
       R"({})",
       404,
       {E, "RELEASE_NOT_FOUND", "no release that version on that page", "list the existing releases",
        "vorn-wiki release list that page"}},
      {"VERSION_EXISTS",
       R"({"slug": "tool", "version": "1.2.3"})",
       409,
       {E, "VERSION_EXISTS", "tool@1.2.3 is already published", "bump the version, then re-publish",
        "vorn-wiki pkg version patch"}},
      {"VERSION_EXISTS",
       nullptr,
       409,
       {E, "VERSION_EXISTS", "<slug>@ is already published", "bump the version, then re-publish",
        "vorn-wiki pkg version patch"}},
      {"AMBIGUOUS_SLUG",
       R"({"owners": [], "slug": "tool"})",
       409,
       {E, "AMBIGUOUS_SLUG",
        "'tool' exists under multiple owners: ", "re-run with the owner-qualified form <owner>/<slug>", nullptr}},
      {"DEP_NOT_QUALIFIED",
       R"({"ref": "left-pad"})",
       400,
       {E, "DEP_NOT_QUALIFIED", "dependency 'left-pad' must be owner-qualified",
        "write it as <owner>/left-pad (slugs are per-owner)", nullptr}},
      {"DEP_NOT_QUALIFIED",
       nullptr,
       400,
       {E, "DEP_NOT_QUALIFIED", "dependency '<dep>' must be owner-qualified",
        "write it as <owner>/<dep> (slugs are per-owner)", nullptr}},
      {"DEPENDENCY_CONFLICT",
       R"({"conflicts": [{"slug": "a/x", "allSpecs": ["^1", 2, "~1.2"]}, {"allSpecs": ["^3"]}, "b",
                         {"slug": "c/y", "allSpecs": "^1"}]})",
       409,
       {E, "DEPENDENCY_CONFLICT", "dependency version conflict: a/x (specs: ^1, ~1.2); c/y (specs: )", conflict_action,
        nullptr}},
      {"DEPENDENCY_CONFLICT",
       R"({"conflicts": [{"allSpecs": []}]})",
       409,
       {E, "DEPENDENCY_CONFLICT", "dependency version conflict", conflict_action, nullptr}},
      {"DISCOVERY_REQUIRED",
       R"({"missing": ["discovery_pitch", "sample_prompts"]})",
       400,
       {E, "DISCOVERY_REQUIRED",
        "publishing this app/skill needs discovery metadata; missing: discovery_pitch, sample_prompts",
        discovery_action, nullptr}},
      {"DISCOVERY_REQUIRED",
       R"({"missing": []})",
       400,
       {E, "DISCOVERY_REQUIRED", "publishing this app/skill needs discovery metadata", discovery_action, nullptr}},
      {"DISCOVERY_REQUIRED",
       nullptr,
       400,
       {E, "DISCOVERY_REQUIRED", "publishing this app/skill needs discovery metadata", discovery_action, nullptr}},
      {"NOT_A_FAMILY_CHILD",
       R"({"child": "ann/kid"})",
       400,
       {E, "NOT_A_FAMILY_CHILD", "'ann/kid' is not a child of this family yet", "add it as a child before anchoring",
        "vorn-wiki family add-child <parent> <child>"}},
      {"NOT_A_FAMILY_CHILD",
       nullptr,
       400,
       {E, "NOT_A_FAMILY_CHILD", "the anchor must be a child of this family first",
        "add it as a child before anchoring", "vorn-wiki family add-child <parent> <child>"}},
      {"PAGE_JSON_INVALID",
       nullptr,
       409,
       {E, "PAGE_JSON_INVALID", "the page's stored page.json does not parse",
        "the manifest on the page is corrupt, so retrying the same request will not help -- repair it with `page "
        "edit`",
        nullptr}},
      {"PAGE_JSON_INVALID",
       nullptr,
       400,
       {E, "PAGE_JSON_INVALID", "the page.json you pushed does not parse; nothing was committed",
        "fix the JSON and push again; the repo is untouched", nullptr}},
      {"PAGE_JSON_PROTECTED",
       nullptr,
       400,
       {E, "PAGE_JSON_PROTECTED", "page.json is the page manifest and cannot be deleted",
        "edit it instead of removing it", "vorn-wiki page edit <owner>/<slug>"}},
      {"HARD_DELETE_NEEDS_CONFIRM",
       R"({"owner": "ann", "slug": "tool"})",
       409,
       {W, "HARD_DELETE_NEEDS_CONFIRM", "hard-deleting a released page needs explicit confirmation", nullptr,
        "vorn-wiki repo delete ann/tool --confirm --hard"}},
      {"HARD_DELETE_NEEDS_CONFIRM",
       "[1]",
       409,
       {W, "HARD_DELETE_NEEDS_CONFIRM", "hard-deleting a released page needs explicit confirmation", nullptr,
        "vorn-wiki repo delete <owner>/<slug> --confirm --hard"}},
  };
  // Each table row must give a hint; a missing one aborts the test through the ASSERT below, so
  // the message check never dereferences an empty optional.
  for (const auto& c : cases) {
    // The label joins code, raw payload text and status, so rows for the same code can be told
    // apart in failure output.
    std::string label = std::string(c.code) + " " + (c.data ? c.data : "(no data)") + " " + std::to_string(c.status);
    // from_server_code returns an optional hint rather than a vector, because a server code maps
    // to at most one hint.
    auto h = from_server_code(c.code, data_of(c.data), c.status);
    ASSERT_TRUE(h.has_value()) << label;
    expect_hint(*h, c.expect, label);
    // AMBIGUOUS_SLUG is the only table code whose hint carries structured data. Every other row
    // must leave data empty, so a new code that starts attaching data has to be exempted here.
    if (std::string(c.code) != "AMBIGUOUS_SLUG") {
      EXPECT_FALSE(h->data.has_value()) << label;
    }
  }
}

// Owners are filtered to strings, so ["ann", 3, "bo"] gives "ann, bo". The action quotes the first
// remaining owner joined to the slug.
TEST(FromServerCode, AmbiguousSlugCarriesOwnersData) {
  auto h = from_server_code("AMBIGUOUS_SLUG", data_of(R"({"owners": ["ann", 3, "bo"], "slug": "tool"})"), 409);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->message, "'tool' exists under multiple owners: ann, bo");
  EXPECT_EQ(h->action, "re-run owner-qualified, e.g. ann/tool");
  ASSERT_TRUE(h->data);
  // The dump is compared as text, so the key order "slug" then "owners" and the compact spacing
  // are part of what is checked, and the filtered owner list is what is stored.
  EXPECT_EQ(h->data->dump(), R"({"slug":"tool","owners":["ann","bo"]})");

  // With no payload at all, the hint still carries data, holding the "<slug>" placeholder and an
  // empty owners array, and the message ends after the colon with no names.
  auto bare = from_server_code("AMBIGUOUS_SLUG", std::nullopt, 409);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->message, "'<slug>' exists under multiple owners: ");
  EXPECT_EQ(bare->data->dump(), R"({"slug":"<slug>","owners":[]})");
}

// Codes not in the table fall to a default rule. It gives a hint only when the payload has an
// "allowed" array with at least one string. The message strips a leading "BAD_", lowercases the
// code and turns underscores into spaces. "BAD" has no underscore, so it stays as "bad", and
// "INVALID_REGION" keeps its prefix as "invalid region".
TEST(FromServerCode, DefaultRuleNeedsAStringAllowedList) {
  struct Case {
    const char* code;
    const char* data;
    const char* message;  // nullptr: no hint
    const char* action;
  };
  // An allowed list of numbers, an empty list, a string, a differently named key, a top-level
  // array and an absent payload all give no hint, which matches the string_list rejections tested
  // above.
  for (Case c : {Case{"BAD_REGION", R"({"allowed": ["eu", "us"]})", "not a valid region", "use one of: eu, us"},
                 Case{"BAD_LICENSE_TYPE", R"({"allowed": ["MIT"]})", "not a valid license type", "use one of: MIT"},
                 Case{"INVALID_REGION", R"({"allowed": ["eu"]})", "not a valid invalid region", "use one of: eu"},
                 Case{"BAD_", R"({"allowed": ["x"]})", "not a valid ", "use one of: x"},
                 Case{"BAD", R"({"allowed": ["x"]})", "not a valid bad", "use one of: x"},
                 Case{"BAD_REGION", R"({"allowed": [1, 2]})", nullptr, nullptr},
                 Case{"BAD_REGION", R"({"allowed": []})", nullptr, nullptr},
                 Case{"BAD_REGION", R"({"allowed": "eu"})", nullptr, nullptr},
                 Case{"BAD_REGION", R"({"accepts": ["eu"]})", nullptr, nullptr},
                 Case{"BAD_REGION", R"([["eu"]])", nullptr, nullptr}, Case{"BAD_REGION", nullptr, nullptr, nullptr},
                 // Codes are matched exactly; a lower-case table code is unknown.
                 Case{"no_hero", nullptr, nullptr, nullptr},
                 Case{"no_hero", R"({"allowed": ["a"]})", "not a valid no hero", "use one of: a"}}) {
    std::string label = std::string(c.code) + " " + (c.data ? c.data : "(no data)");
    // The status is held at 400 for every row, so only the code and payload decide the result
    // here.
    auto h = from_server_code(c.code, data_of(c.data), 400);
    if (!c.message) {
      EXPECT_FALSE(h.has_value()) << label;
      continue;
    }
    ASSERT_TRUE(h.has_value()) << label;
    // The hint code echoes the input code verbatim, including lower-case input, with error level
    // and no command.
    expect_hint(*h, {HintLevel::error, c.code, c.message, c.action, nullptr}, label);
  }
}

// ---- from_response ---------------------------------------------------------

TEST(FromResponse, StatusHints) {
  // from_response takes the HTTP status and the parsed body and returns zero or more hints. For
  // 403, 404, 409 and 413, the message is the body's "error" when that is a string, and otherwise
  // a fixed default; an "error" of 7 falls back. The 401 and 429 hints use fixed text.
  const char* not_found_action = "verify the owner/slug, or search for it";
  struct Case {
    std::uint16_t status;
    const char* body;
    // A null code marks rows where no hint may come back. That happens for statuses outside the
    // mapped set when the body has no usable "error" string, as with 400, 600 and 418 in the
    // table.
    Expect expect;  // code nullptr: no hint at all
  };
  // Any status from 500 to 599 gives REGISTRY_UNAVAILABLE with the number in the message. 599 is
  // checked to show the whole range is covered, not just 500 and 503. 600 falls outside it and
  // becomes REQUEST_REJECTED when an error string is present.
  const HintLevel E = HintLevel::error, W = HintLevel::warn;
  const Case cases[] = {
      {401,
       R"({"status": 401})",
       {E, "NOT_AUTHENTICATED", "the registry rejected the request: no valid token",
        "inside an Vorn container the token is read from /var/run/vorn/api-key automatically; otherwise set one "
        "explicitly",
        "vorn-wiki auth token --set <TOKEN>"}},
      {403,
       R"({"error": "not yours"})",
       {E, "FORBIDDEN", "not yours", "check that your token's user owns or can manage the target, or is an org member",
        nullptr}},
      {403,
       R"({})",
       {E, "FORBIDDEN", "you do not have permission for this resource",
        "check that your token's user owns or can manage the target, or is an org member", nullptr}},
      {404,
       R"({"error": "page not found"})",
       {W, "NOT_FOUND", "page not found", not_found_action, "vorn-wiki discover search -q <term>"}},
      {404,
       R"({"status": 404})",
       {W, "NOT_FOUND", "the resource was not found", not_found_action, "vorn-wiki discover search -q <term>"}},
      {404,
       R"({"raw": "<html>nope</html>"})",
       {W, "NOT_FOUND", "the resource was not found", not_found_action, "vorn-wiki discover search -q <term>"}},
      {404,
       R"({"error": 7})",
       {W, "NOT_FOUND", "the resource was not found", not_found_action, "vorn-wiki discover search -q <term>"}},
      {409, R"({"error": "stale"})", {E, "CONFLICT", "stale", nullptr, nullptr}},
      {409, R"({})", {E, "CONFLICT", "the request conflicts with current state", nullptr, nullptr}},
      {413,
       R"({})",
       {E, "PAYLOAD_TOO_LARGE", "the upload exceeds the server size limit",
        "image attachments cap at 10 MB; shrink or re-encode the file", nullptr}},
      {413,
       R"({"error": "too big"})",
       {E, "PAYLOAD_TOO_LARGE", "too big", "image attachments cap at 10 MB; shrink or re-encode the file", nullptr}},
      {429, R"({"error": "easy"})", {W, "RATE_LIMITED", "rate limit exceeded", "slow down and retry shortly", nullptr}},
      {500,
       R"({})",
       {E, "REGISTRY_UNAVAILABLE", "registry returned 500; it may be down or restarting", "retry in a moment",
        nullptr}},
      {503,
       R"({"error": "x"})",
       {E, "REGISTRY_UNAVAILABLE", "registry returned 503; it may be down or restarting", "retry in a moment",
        nullptr}},
      {599,
       R"({})",
       {E, "REGISTRY_UNAVAILABLE", "registry returned 599; it may be down or restarting", "retry in a moment",
        nullptr}},
      {400, R"({"error": "bad input"})", {E, "REQUEST_REJECTED", "bad input", nullptr, nullptr}},
      {600, R"({"error": "odd"})", {E, "REQUEST_REJECTED", "odd", nullptr, nullptr}},
      {400, R"({})", {E, nullptr, nullptr, nullptr, nullptr}},
      {600, R"({})", {E, nullptr, nullptr, nullptr, nullptr}},
      {418, R"("just text")", {E, nullptr, nullptr, nullptr, nullptr}},
      {404,
       R"(["error"])",
       {W, "NOT_FOUND", "the resource was not found", not_found_action, "vorn-wiki discover search -q <term>"}},
  };
  // A body that is not an object still works. The array body at 404 gives the default NOT_FOUND
  // hint, and the string body at 418 gives nothing.
  for (const auto& c : cases) {
    // The label uses the raw body text rather than the parsed JSON, so a failure shows exactly
    // what the row sent.
    std::string label = std::to_string(c.status) + " " + c.body;
    auto got = from_response(c.status, Json::parse(c.body));
    if (!c.expect.code) {
      EXPECT_TRUE(got.empty()) << label;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << label;
    expect_hint(got[0], c.expect, label);
  }
}

// At 409, an "owners" array is preferred over "existing_owners". The latter may mix strings with
// objects holding a string "owner", so ["ann", {"owner": "bo"}, 3, {"owner": 4}] gives "ann, bo".
// A present empty owners array still gives AMBIGUOUS_BARE_SLUG with no names.
TEST(FromResponse, ConflictOwners) {
  struct Case {
    const char* body;
    const char* code;
    const char* message;
    const char* owners;  // compact JSON of data.owners; nullptr: no data
  };
  for (Case c :
       {Case{R"({"existing_owners": ["ann", {"owner": "bo"}, 3, {"owner": 4}]})", "AMBIGUOUS_BARE_SLUG",
             "the bare slug is owned by multiple owners: ann, bo", R"(["ann","bo"])"},
        Case{R"({"owners": ["cy"], "existing_owners": ["ann"]})", "AMBIGUOUS_BARE_SLUG",
             "the bare slug is owned by multiple owners: cy", R"(["cy"])"},
        Case{R"({"owners": [], "error": "x"})", "AMBIGUOUS_BARE_SLUG",
             "the bare slug is owned by multiple owners: ", "[]"},
        // A present "owners" that is not a list does not fall back.
        Case{R"({"owners": "ann", "existing_owners": ["bo"], "error": "taken"})", "CONFLICT", "taken", nullptr},
        Case{R"({"existing_owners": {"owner": "bo"}})", "CONFLICT", "the request conflicts with current state",
             nullptr}}) {
    // Every row expects exactly one hint at error level, whether it is the ambiguous form or the
    // plain CONFLICT.
    auto got = from_response(409, Json::parse(c.body));
    ASSERT_EQ(got.size(), 1u) << c.body;
    EXPECT_EQ(got[0].level, HintLevel::error) << c.body;
    EXPECT_EQ(got[0].code, c.code) << c.body;
    EXPECT_EQ(got[0].message, c.message) << c.body;
    // Only the ambiguous form has an action and data, and that data has just the filtered "owners"
    // list. The plain CONFLICT form must have neither.
    if (c.owners) {
      EXPECT_EQ(got[0].action, "re-run with the owner-qualified form <owner>/<slug>") << c.body;
      ASSERT_TRUE(got[0].data) << c.body;
      EXPECT_EQ(got[0].data->dump(), std::string(R"({"owners":)") + c.owners + "}") << c.body;
    } else {
      EXPECT_FALSE(got[0].action) << c.body;
      EXPECT_FALSE(got[0].data) << c.body;
    }
  }
}

// A string "hint" in the body becomes an extra SERVER_HINT after the status hint. It is left out
// when it equals the status hint's action text. When there is no status hint, as with 400, it
// takes the place of REQUEST_REJECTED, even when empty. A non-string hint is ignored, and 5xx
// bodies add nothing.
TEST(FromResponse, ServerAdviceAndEcho) {
  struct Case {
    std::uint16_t status;
    const char* body;
    std::vector<std::string> codes;
  };
  for (const Case& c : {
           // The advice repeats the NOT_FOUND action: nothing more to say.
           Case{404, R"({"hint": "verify the owner/slug, or search for it"})", {"NOT_FOUND"}},
           Case{404, R"({"hint": "try ann/tool"})", {"NOT_FOUND", "SERVER_HINT"}},
           // The advice replaces REQUEST_REJECTED when there is no status hint.
           Case{400, R"({"error": "bad", "hint": "send a name"})", {"SERVER_HINT"}},
           Case{400, R"({"hint": ""})", {"SERVER_HINT"}},
           Case{400, R"({"error": "bad", "hint": 3})", {"REQUEST_REJECTED"}},
           Case{500, R"({"error": "boom"})", {"REGISTRY_UNAVAILABLE"}},
       }) {
    auto got = from_response(c.status, Json::parse(c.body));
    // codes reduces the vector to its hint codes in order, so these rows check both which hints
    // appear and their sequence.
    EXPECT_EQ(codes(got), c.codes) << c.body;
  }
  // The advice hint is second, at info level, with the hint text as its message and no action or
  // command.
  auto got = from_response(404, Json::parse(R"({"hint": "try ann/tool"})"));
  ASSERT_EQ(got.size(), 2u);
  expect_hint(got[1], {HintLevel::info, "SERVER_HINT", "try ann/tool", nullptr, nullptr}, "server hint");
}

// A body "code" found in the table gives exactly one hint for every status tried. The body's
// "error", "hint" and "hints" add nothing, and the row payload comes from the body's "data", which
// is why retry_after 5 gives "wait 5s".
TEST(FromResponse, KnownCodeIsTheOnlyHint) {
  // Whatever the status, the advice and the server's own hints.
  for (std::uint16_t status : {400, 401, 403, 404, 429, 500}) {
    auto got = from_response(status, Json::parse(R"({"code": "RATE_LIMITED", "data": {"retry_after": 5},
        "error": "slow", "hint": "later", "hints": [{"code": "OTHER", "message": "m"}]})"));
    ASSERT_EQ(got.size(), 1u) << status;
    expect_hint(got[0], {HintLevel::warn, "RATE_LIMITED", "rate limit exceeded", "wait 5s and retry", nullptr},
                std::to_string(status));
  }
  // The default rule of the table answers for an "allowed" list too.
  auto got = from_response(422, Json::parse(R"({"code": "BAD_COLOUR", "error": "e", "data": {"allowed": ["red"]}})"));
  // 422 has no status hint of its own, so only the code's default rule answers: BAD_COLOUR with a
  // string allowed list becomes "not a valid colour".
  ASSERT_EQ(got.size(), 1u);
  expect_hint(got[0], {HintLevel::error, "BAD_COLOUR", "not a valid colour", "use one of: red", nullptr}, "allowed");
}

// An unknown code with no usable allowed list gets a generic error hint. Its action is chosen in
// this order: a string "accepts" list gives "send at least one of"; a string field with a string
// "expected" gives "<field> expects <expected>"; a string field alone gives "check the value of";
// otherwise the trimmed body hint is used. A whitespace-only hint leaves no action.
TEST(FromResponse, GenericCodeHintActions) {
  struct Case {
    const char* body;
    const char* message;
    const char* action;
  };
  for (Case c : {
           // With no "error" string, the message falls back to "the registry rejected the
           // request". A non-object "data", as in the last row, offers no field, so the action is
           // empty.
           Case{R"({"code": "WEIRD", "error": "nope", "data": {"field": "colour"}})", "nope",
                "check the value of colour"},
           Case{R"({"code": "WEIRD", "data": {"field": "colour", "expected": "a hex value"}})",
                "the registry rejected the request", "colour expects a hex value"},
           Case{R"({"code": "WEIRD", "data": {"field": "colour", "expected": 3}})", "the registry rejected the request",
                "check the value of colour"},
           Case{R"({"code": "WEIRD", "data": {"accepts": ["title", 1, "body"], "field": "x"}})",
                "the registry rejected the request", "send at least one of: title, body"},
           Case{R"({"code": "WEIRD", "data": {"accepts": [1], "field": "x"}})", "the registry rejected the request",
                "check the value of x"},
           Case{R"({"code": "WEIRD", "data": {"field": 1}, "hint": "  try again later \n"})",
                "the registry rejected the request", "try again later"},
           Case{R"({"code": "WEIRD", "hint": "   "})", "the registry rejected the request", nullptr},
           Case{R"({"code": "WEIRD", "error": "e"})", "e", nullptr},
           Case{R"({"code": "WEIRD", "error": "e", "data": "field"})", "e", nullptr},
       }) {
    // Every row sends 422, so no status hint or separate advice follows the generic hint, and the
    // single-hint ASSERT holds even for the rows that carry a "hint".
    auto got = from_response(422, Json::parse(c.body));
    // 422 returns from the code path: no SERVER_HINT even with a "hint".
    ASSERT_EQ(got.size(), 1u) << c.body;
    expect_hint(got[0], {HintLevel::error, "WEIRD", c.message, c.action, nullptr}, c.body);
  }
}

// After the code hint come the server's "hints" entries in order. For 401, 403 and 429, the status
// hint and the advice are then added, while other statuses stop there. At 403 with a field, the
// advice still appears as SERVER_HINT because the field, not the hint, supplied the generic
// action.
TEST(FromResponse, CodePathOrderAndContinuation) {
  struct Case {
    std::uint16_t status;
    const char* body;
    std::vector<std::string> codes;
  };
  for (const Case& c : {
           // 401/403/429 go on to the status hint and the advice.
           Case{401, R"({"code": "WEIRD", "error": "e"})", {"WEIRD", "NOT_AUTHENTICATED"}},
           Case{403,
                R"({"code": "WEIRD", "error": "e", "data": {"field": "x"}, "hints": [{"code": "A"}, {"code": "B"}],
                          "hint": "h"})",
                {"WEIRD", "A", "B", "FORBIDDEN", "SERVER_HINT"}},
           // The generic hint already carries the advice as its action.
           Case{403, R"({"code": "WEIRD", "hint": "h"})", {"WEIRD", "FORBIDDEN"}},
           Case{429, R"({"code": "WEIRD"})", {"WEIRD", "RATE_LIMITED"}},
           // Other statuses stop after the server hints.
           Case{404, R"({"code": "WEIRD", "error": "e", "hint": "h"})", {"WEIRD"}},
           Case{500, R"({"code": "WEIRD", "hints": [{"code": "A"}]})", {"WEIRD", "A"}},
           // The server explains the code itself: its entry replaces the generic hint.
           Case{400,
                R"({"code": "WEIRD", "hints": [{"code": "WEIRD", "message": "own words"}, {"code": "X"}]})",
                {"WEIRD", "X"}},
           // A code the server repeats ends up once.
           Case{400,
                R"({"code": "WEIRD", "hints": [{"code": "X"}, {"code": "X"}, {"message": "m"}, {}]})",
                {"WEIRD", "X", "SERVER_HINT"}},
           // A non-string code is no code.
           Case{400, R"({"code": 5, "error": "e"})", {"REQUEST_REJECTED"}},
       }) {
    // In the repeat row, two X entries give one X, and the two entries without a code leave a
    // single SERVER_HINT. The numeric code 5 is treated as no code, so that body follows the plain
    // status path.
    auto got = from_response(c.status, Json::parse(c.body));
    EXPECT_EQ(codes(got), c.codes) << c.status << " " << c.body;
  }

  // When a server entry has the body's own code, it replaces the generic hint and keeps its own
  // message and info level, rather than taking the error level of the generic form.
  auto own = from_response(400, Json::parse(R"({"code": "WEIRD", "hints": [{"code": "WEIRD", "message": "own"}]})"));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].message, "own");
  EXPECT_EQ(own[0].level, HintLevel::info);
}

// Only a JSON boolean true in data.new_page removes the command from the server entry that has the
// body's code. The string "true", false and a missing key keep it, and the second entry's command
// is never touched.
TEST(FromResponse, NewPageDropsCommandOfPictavoRequired) {
  const char* hints_array =
      R"("hints": [{"code": "PICTAVO_REQUIRED", "message": "m", "cmd": "vorn-wiki page hero x"},
                   {"code": "OTHER", "cmd": "vorn-wiki keep"}])";
  struct Case {
    const char* data;
    bool dropped;
  };
  for (Case c : {Case{R"({"new_page": true})", true}, Case{R"({"new_page": "true"})", false},
                 Case{R"({"new_page": false})", false}, Case{R"({})", false}}) {
    // The body is built as text so that each row can swap only the data object while the hints
    // array stays the same.
    std::string body = std::string(R"({"code": "PICTAVO_REQUIRED", "data": )") + c.data + ", " + hints_array + "}";
    auto got = from_response(400, Json::parse(body));
    // The server entry with the body's code takes the place of the generic hint, so the result has
    // exactly two hints in server order.
    ASSERT_EQ(codes(got), (std::vector<std::string>{"PICTAVO_REQUIRED", "OTHER"})) << body;
    EXPECT_EQ(got[0].cmd.has_value(), !c.dropped) << body;
    EXPECT_EQ(got[1].cmd, "vorn-wiki keep") << body;
  }
}

// SECRET_DETECTED gives one error hint. The body's "hint" and its "hints" entries add nothing, and
// the data holds the "hits" value exactly as sent.
TEST(FromResponse, SecretDetected) {
  const char* action =
      "remove the secret(s) from the files. If it is a genuine false positive: add an `vorn-wiki-publish: "
      "allow-secret` comment in the file, or re-publish with --allow-secret";
  struct Case {
    const char* body;
    const char* message;
    const char* data;
  };
  // The count covers every element of hits, including the bare string "x", so five hits give "5
  // secret(s)". A hit with a string name reads "name at path:line", with "?" for a missing path
  // and a string line such as "7-9" kept as is. A hit without a name reads "secret in path".
  for (Case c : {
           Case{R"({"code": "SECRET_DETECTED", "data": {"hits": [{"name": "api key", "path": "src/a.js", "line": 12},
                                                                  {"path": "b.txt"}]}, "hint": "h", "hints": [{}]})",
                "publish blocked: 2 secret(s) detected in committed files: api key at src/a.js:12; secret in b.txt",
                R"({"hits":[{"name":"api key","path":"src/a.js","line":12},{"path":"b.txt"}]})"},
           Case{R"({"code": "SECRET_DETECTED", "data": {"hits": [{"name": "k", "line": "7-9"}, {"line": -1},
                                                                  {"line": 1.5}, "x", {"line": ""}]}})",
                "publish blocked: 5 secret(s) detected in committed files: k at ?:7-9; secret in ?; secret in ?; "
                "secret in ?; secret in ?",
                R"({"hits":[{"name":"k","line":"7-9"},{"line":-1},{"line":1.5},"x",{"line":""}]})"},
           Case{R"({"code": "SECRET_DETECTED"})",
                "publish blocked: 0 secret(s) detected in committed files: ", R"({"hits":null})"},
       }) {
    // The status is 400 throughout, which shows that the code path, not the status, produces this
    // hint.
    auto got = from_response(400, Json::parse(c.body));
    ASSERT_EQ(got.size(), 1u) << c.body;
    expect_hint(got[0], {HintLevel::error, "SECRET_DETECTED", c.message, action, nullptr}, c.body);
    ASSERT_TRUE(got[0].data);
    // When hits is absent, the count is 0, the list after the colon is empty, and the data still
    // holds the key with a JSON null value.
    EXPECT_EQ(got[0].data->dump(), c.data);
  }
}

// HAS_DEPENDENTS names at most ten dependents and then "(+N more)". With twelve, that gives o/p1
// to o/p10 and "(+2 more)". The version is added after "@" only when it is a string, so the
// numeric 2 below is dropped.
TEST(FromResponse, HasDependents) {
  // Twelve string entries make the list run past the ten-name limit by exactly two.
  Json twelve = Json::array();
  for (int i = 1; i <= 12; ++i) twelve.push_back("o/p" + std::to_string(i));
  Json body = {{"code", "HAS_DEPENDENTS"}, {"dependents", twelve}, {"version", "1.2.0"}, {"hint", "h"}};
  // The body is built as a Json object and not parsed from text. Its "hint" gives no SERVER_HINT,
  // so one hint comes back.
  auto got = from_response(409, body);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].level, HintLevel::error);
  EXPECT_EQ(got[0].message,
            "cannot unpublish@1.2.0: 12 package(s) depend on it -- unpublishing would break them: o/p1, o/p2, o/p3, "
            "o/p4, o/p5, o/p6, o/p7, o/p8, o/p9, o/p10 (+2 more)");
  EXPECT_EQ(got[0].action,
            "deprecate this version instead (keeps existing installs resolving), or re-run the delete with --force to "
            "unpublish anyway and break the dependents");
  // The data holds only the dependents list, not the version or the hint, compared as compact
  // text.
  EXPECT_EQ(got[0].data->dump(), Json({{"dependents", twelve}}).dump());

  struct Case {
    const char* body;
    const char* message;
    const char* data;
  };
  for (Case c : {Case{R"({"code": "HAS_DEPENDENTS", "dependents": ["a/x", 3, "b/y"], "version": 2})",
                      "cannot unpublish: 2 package(s) depend on it -- unpublishing would break them: a/x, b/y",
                      R"({"dependents":["a/x","b/y"]})"},
                 Case{R"({"code": "HAS_DEPENDENTS"})",
                      "cannot unpublish: 0 package(s) depend on it -- unpublishing would break them: ",
                      R"({"dependents":[]})"}}) {
    // Non-string dependents are dropped before counting and listing, so ["a/x", 3, "b/y"] counts
    // 2. A missing list counts 0 and stores an empty array.
    auto one = from_response(409, Json::parse(c.body));
    ASSERT_EQ(one.size(), 1u) << c.body;
    EXPECT_EQ(one[0].message, c.message) << c.body;
    EXPECT_EQ(one[0].data->dump(), c.data) << c.body;
  }
}
