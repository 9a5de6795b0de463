/*
 * Turns a failed registry response, or a transport error message, into hints. from_response is the
 * main path. A body code is matched first against two dedicated builders, then against k_table
 * through from_server_code, and then falls to a generic hint that stands aside when the server's
 * own hints already cover that code. The server's "hints" array is merged without duplicate codes,
 * and status_hint adds HTTP-status hints when there is no code, or for 401, 403 and 429. scalar
 * and string_list are the lenient readers the table rows and the catalog share for turning
 * optional JSON data into display text, while from_error works on error text alone.
 */
#include "hints/error_map.hpp"
#include "util/json.hpp"

#include <algorithm>
#include <vector>

#include "hints/catalog.hpp"
#include "util/text.hpp"

namespace hints::error_map {

namespace {

using util::member;

std::optional<Json> optional_member(const Json& value, const char* key) {
  // The member is copied out, so the result does not depend on body staying alive.
  if (const Json* m = member(value, key)) return *m;
  return std::nullopt;
}

// The string elements of an array, in order; anything else gives none.
std::vector<std::string> strings_of(const Json* value) {
  // ["a", 1, "b"] gives {"a", "b"}. A null pointer or a non-array gives an empty vector.
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& el : *value)
    if (el.is_string()) out.push_back(el.get<std::string>());
  return out;
}

std::string or_else(std::optional<std::string> value, const char* fallback) {
  return value ? std::move(*value) : std::string(fallback);
}

// "owner/slug", the slug alone, or the row's fixed text when the slug is missing.
std::string page_ref(const std::optional<Json>& data, const char* no_slug) {
  // Slug "tool" with owner "team" gives "team/tool", and a slug alone gives "tool". An owner
  // without a slug still gives the fixed text.
  auto slug = scalar(data, "slug");
  if (!slug) return no_slug;
  if (auto owner = scalar(data, "owner")) return *owner + "/" + *slug;
  return *slug;
}

std::string noun_of(const std::string& code) {
  // A leading "BAD_" is dropped, the rest is lower-cased, and underscores become spaces. For
  // example, "BAD_SORT_KEY" gives "sort key", and "LIMIT_MODE" gives "limit mode".
  std::string rest = (code.size() >= 4 && code.compare(0, 4, "BAD_") == 0) ? code.substr(4) : code;
  rest = util::to_lower(rest);
  std::replace(rest.begin(), rest.end(), '_', ' ');
  return rest;
}

using Row = std::optional<Hint> (*)(const std::optional<Json>& data, std::uint16_t status);

// Pairs a server code with the function that builds its hint. build receives the response's "data"
// member (absent when the body has none) and the HTTP status.
struct Entry {
  const char* code;
  Row build;
};

// One entry per server code the client explains itself.
const Entry k_table[] = {
    {"NO_HERO",
     [](const std::optional<Json>&, std::uint16_t) -> std::optional<Hint> {
       // Neither data nor status is read; this row always returns the same warning.
       return Hint::warn("NO_HERO", "no hero is set on this page")
           .with_action("set one: page hero <ref> --headline \"...\" --subhead \"...\" --screenshot docs/shot.png");
     }},
    {"HERO_REQUIRED",
     [](const std::optional<Json>&, std::uint16_t) -> std::optional<Hint> {
       return Hint::error("HERO_REQUIRED",
                          "this package needs a hero (billboard headline + subhead + screenshot; headline/subhead "
                          ">= 4 chars)")
           .with_action("declare a hero in package.json, or set it with `vorn-wiki page hero`");
     }},
    {"BAD_SINCE",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       // A missing since gives the generic text. A numeric since is shown in its JSON spelling
       // through scalar, e.g. 2 gives "'2' is not a valid semver for `since`".
       std::string since = or_else(scalar(data, "since"), "");
       return Hint::error("BAD_SINCE", since.empty() ? "the `since` value is not a valid semver"
                                                     : "'" + since + "' is not a valid semver for `since`")
           .with_action("pass a valid semver (e.g. --since 1.0.14); it need not be a published version, but it must "
                        "parse");
     }},
    {"BAD_VOUCH",
     [](const std::optional<Json>&, std::uint16_t) -> std::optional<Hint> {
       return Hint::error("BAD_VOUCH", "the build vouch sha256 must be 64 hex characters")
           .with_action("recompute the artifact's sha256 (lowercase hex digest) and retry");
     }},
    {"BAD_WEIGHT",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       auto key = scalar(data, "key");
       // "key" wins over "weight" whenever it is present. For example, key "stars" gives "scoring
       // weight 'stars' must be a number".
       std::string weight = key ? *key : or_else(scalar(data, "weight"), "");
       return Hint::error("BAD_WEIGHT", weight.empty() ? "a scoring weight must be a number"
                                                       : "scoring weight '" + weight + "' must be a number")
           .with_action("pass numeric weights, e.g. admin scoring --set stars=3 installs=5");
     }},
    {"BAD_SECRET_NAME",
     [](const std::optional<Json>&, std::uint16_t) -> std::optional<Hint> {
       return Hint::error("BAD_SECRET_NAME", "secret name must match [A-Za-z_][A-Za-z0-9_]* and be at most 128 chars")
           .with_action("rename it (letters/digits/underscore, not starting with a digit)");
     }},
    {"BAD_FEATURE_ACTION",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       return Hint::error("BAD_FEATURE_ACTION", "invalid feature action '" + or_else(scalar(data, "action"), "") + "'")
           .with_action("use boost, suppress, or clear");
     }},
    {"BAD_ATTACHMENT_TYPE",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       std::string ext = or_else(scalar(data, "ext"), "");
       const Json* allowed = member(data, "allowed");
       // Whenever data.allowed is an array, its string elements replace the built-in extension
       // list in the action.
       std::string list =
           (allowed && allowed->is_array()) ? util::join(strings_of(allowed), ", ") : "png, jpg, jpeg, webp, gif";
       return Hint::error("BAD_ATTACHMENT_TYPE", ext.empty() ? "that file type is not an allowed image attachment"
                                                             : "'." + ext + "' is not an allowed image attachment")
           .with_action("attach one of: " + list + " (SVG is rejected as scriptable)");
     }},
    {"PR_IS_DRAFT",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       // The hint is keyed under PR_IS_DRAFT but carries the code DRAFT_BLOCKS_MERGE. When data
       // has no pr_id, the cmd shows the "<id>" placeholder.
       return Hint::warn("DRAFT_BLOCKS_MERGE", "this PR is a draft; drafts cannot be merged")
           .with_action("mark it ready, then merge")
           .with_cmd("vorn-wiki pr ready " + or_else(scalar(data, "pr_id"), "<id>"));
     }},
    {"SECRETS_CAP",
     [](const std::optional<Json>&, std::uint16_t) -> std::optional<Hint> {
       return Hint::warn("SECRETS_CAP", "this page is at its secrets cap (100)")
           .with_action("remove a secret before adding another (secret rm <ref> <name>)");
     }},
    {"SECRET_TOO_LARGE",
     [](const std::optional<Json>&, std::uint16_t) -> std::optional<Hint> {
       return Hint::error("SECRET_TOO_LARGE", "the secret value exceeds the 64KB limit")
           .with_action("store a smaller value or a reference to it");
     }},
    {"SECRET_NOT_FOUND",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       std::string name = or_else(scalar(data, "name"), "");
       return Hint::error("SECRET_NOT_FOUND", name.empty() ? "no secret by that name on this page"
                                                           : "no secret named '" + name + "' on this page")
           .with_action("list the page's secrets: secret list <ref>");
     }},
    {"NOTHING_TO_EDIT",
     [](const std::optional<Json>&, std::uint16_t) -> std::optional<Hint> {
       return Hint::warn("NOTHING_TO_EDIT", "no changes were provided, so nothing was updated")
           .with_action("pass at least one field to change");
     }},
    {"FORK_EXISTS",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       // Each half falls back separately, so a missing owner with slug "tool" gives
       // "<owner>/tool".
       std::string ref = or_else(scalar(data, "owner"), "<owner>") + "/" + or_else(scalar(data, "slug"), "<slug>");
       return Hint::warn("FORK_EXISTS", "you already have a fork at " + ref)
           .with_action("edit it, or open it when ready: page visibility " + ref + " public");
     }},
    {"FORK_SAME_OWNER",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       std::string ref = or_else(scalar(data, "owner"), "<owner>") + "/" + or_else(scalar(data, "slug"), "<slug>");
       return Hint::warn("FORK_SAME_OWNER", "you already own the source " + ref + "; no fork needed")
           .with_action("edit it directly, or open a PR with your change");
     }},
    {"TRIGGERS_CAP",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       auto max = scalar(data, "max");
       // The cap number appears in parentheses only when data.max is present.
       return Hint::warn("TRIGGERS_CAP", "this page is at its discovery-trigger cap" + (max ? " (" + *max + ")" : ""))
           .with_action("remove some triggers before adding more (discover triggers <ref> --remove <trigger>)");
     }},
    {"RATE_LIMITED",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       auto wait = scalar(data, "retry_after");
       // retry_after 30 gives "wait 30s and retry". Without it, the action is a general slow-down.
       return Hint::warn("RATE_LIMITED", "rate limit exceeded")
           .with_action(wait ? "wait " + *wait + "s and retry" : "slow down and retry shortly");
     }},
    {"RENAME_EXISTS",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       // The page is named as owner/slug or slug when data has a slug, else the text "that slug".
       return Hint::error("RENAME_EXISTS", "a page already exists at " + page_ref(data, "that slug"))
           .with_action("choose a different target slug");
     }},
    {"PAGE_NOT_FOUND",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       return Hint::error("PAGE_NOT_FOUND",
                          "no such page " + page_ref(data, "that page") + ", or you don't have access to it")
           .with_action("double-check the owner/slug; if it is private you may need manage access");
     }},
    {"RELEASE_NOT_FOUND",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       // The version comes from data, else "that version". The page ref feeds both the message and
       // the list command.
       std::string ref = page_ref(data, "that page");
       return Hint::error("RELEASE_NOT_FOUND",
                          "no release " + or_else(scalar(data, "version"), "that version") + " on " + ref)
           .with_action("list the existing releases")
           .with_cmd("vorn-wiki release list " + ref);
     }},
    {"VERSION_EXISTS",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       // The text is "<slug>@<version>" from data, and the fixed action bumps the patch version.
       return Hint::error("VERSION_EXISTS", or_else(scalar(data, "slug"), "<slug>") + "@" +
                                                or_else(scalar(data, "version"), "") + " is already published")
           .with_action("bump the version, then re-publish")
           .with_cmd("vorn-wiki pkg version patch");
     }},
    {"AMBIGUOUS_SLUG",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       // Only string owners are kept. The action's example uses the first one, e.g. owners ["a",
       // "b"] and slug "tool" give "e.g. a/tool". data is rebuilt to hold just the slug and those
       // owners.
       auto owners = strings_of(member(data, "owners"));
       std::string slug = or_else(scalar(data, "slug"), "<slug>");
       Hint h =
           Hint::error("AMBIGUOUS_SLUG", "'" + slug + "' exists under multiple owners: " + util::join(owners, ", "))
               .with_action(owners.empty() ? "re-run with the owner-qualified form <owner>/<slug>"
                                           : "re-run owner-qualified, e.g. " + owners.front() + "/" + slug);
       Json d = Json::object();
       d["slug"] = slug;
       d["owners"] = owners;
       h.data = std::move(d);
       return h;
     }},
    {"DEP_NOT_QUALIFIED",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       std::string dep = or_else(scalar(data, "ref"), "<dep>");
       return Hint::error("DEP_NOT_QUALIFIED", "dependency '" + dep + "' must be owner-qualified")
           .with_action("write it as <owner>/" + dep + " (slugs are per-owner)");
     }},
    {"DEPENDENCY_CONFLICT",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       std::vector<std::string> conflicts;
       // Each conflict needs a slug and lists its allSpecs strings. For example, {slug "x",
       // allSpecs ["^1", "^2"]} gives "x (specs: ^1, ^2)", and entries are joined with "; ".
       if (const Json* arr = member(data, "conflicts"); arr && arr->is_array()) {
         for (const auto& el : *arr) {
           auto slug = util::string_at(el, "slug");
           if (!slug) continue;
           conflicts.push_back(*slug + " (specs: " + util::join(strings_of(member(el, "allSpecs")), ", ") + ")");
         }
       }
       return Hint::error("DEPENDENCY_CONFLICT", conflicts.empty()
                                                     ? "dependency version conflict"
                                                     : "dependency version conflict: " + util::join(conflicts, "; "))
           .with_action("one declared range excludes the version the others need; find the stale declarer (pkg verbs "
                        "name it from installed-state) and widen/bump its range");
     }},
    {"DISCOVERY_REQUIRED",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       const Json* missing = member(data, "missing");
       // The list of missing fields is appended only when data.missing holds at least one string.
       std::string list = (missing && missing->is_array()) ? util::join(strings_of(missing), ", ") : "";
       std::string message = "publishing this app/skill needs discovery metadata";
       if (!list.empty()) message += "; missing: " + list;
       return Hint::error("DISCOVERY_REQUIRED", message)
           .with_action("add to package.json: discovery_triggers (a few short user phrasings), discovery_pitch (one "
                        "line), and sample_prompts ([{ label, prompt }]); run `vorn-wiki pkg lint` to check");
     }},
    {"NOT_A_FAMILY_CHILD",
     [](const std::optional<Json>& data, std::uint16_t) -> std::optional<Hint> {
       std::string child = or_else(scalar(data, "child"), "");
       // Without a child name the text speaks of the anchor in general. The cmd always uses
       // placeholders.
       return Hint::error("NOT_A_FAMILY_CHILD", child.empty() ? "the anchor must be a child of this family first"
                                                              : "'" + child + "' is not a child of this family yet")
           .with_action("add it as a child before anchoring")
           .with_cmd("vorn-wiki family add-child <parent> <child>");
     }},
    {"PAGE_JSON_INVALID",
     [](const std::optional<Json>&, std::uint16_t status) -> std::optional<Hint> {
       // 409 means the copy already on the page is broken, not the request.
       if (status == 409)
         return Hint::error("PAGE_JSON_INVALID", "the page's stored page.json does not parse")
             .with_action("the manifest on the page is corrupt, so retrying the same request will not help -- repair "
                          "it with `page edit`");
       // Any status other than 409 means the request's own page.json failed, so the repo was not
       // changed.
       return Hint::error("PAGE_JSON_INVALID", "the page.json you pushed does not parse; nothing was committed")
           .with_action("fix the JSON and push again; the repo is untouched");
     }},
    {"PAGE_JSON_PROTECTED",
     [](const std::optional<Json>&,
        std::uint16_t) -> std::
                           optional<Hint> {
                             // Data is not read, and the cmd carries owner/slug placeholders.
                             return Hint::error("PAGE_JSON_PROTECTED",
                                                "page.json is the page manifest and cannot be deleted")
                                 .with_action("edit it instead of removing it")
                                 .with_cmd("vorn-wiki page edit <owner>/<slug>");
                           }},
    {"HARD_DELETE_NEEDS_CONFIRM",
     [](const std::optional<Json>& data,
        std::uint16_t) -> std::
                           optional<Hint> {
                             // This row carries only a cmd, with no action. It adds --confirm
                             // --hard to the owner/slug from data, or to placeholders.
                             return Hint::warn("HARD_DELETE_NEEDS_CONFIRM",
                                               "hard-deleting a released page needs explicit confirmation")
                                 .with_cmd("vorn-wiki repo delete " + or_else(scalar(data, "owner"), "<owner>") + "/" +
                                           or_else(scalar(data, "slug"), "<slug>") + " --confirm --hard");
                           }},
};

// Each hit becomes "name at path:line", or "name in path" without a line; the line may be an
// integer or a string. A missing name or path shows "secret" or "?". The count covers every hit,
// and data keeps the raw hits array, or null when hits is not an array.
Hint secret_detected(const Json& body) {
  const Json* data = member(body, "data");
  const Json* hits = data ? member(*data, "hits") : nullptr;
  std::vector<std::string> lines;
  if (hits && hits->is_array()) {
    for (const auto& hit : *hits) {
      std::string name = or_else(util::string_at(hit, "name"), "secret");
      std::string path = or_else(util::string_at(hit, "path"), "?");
      std::string line;
      if (const Json* l = member(hit, "line")) {
        if (auto n = util::as_unsigned(*l))
          line = std::to_string(*n);
        else if (l->is_string())
          line = l->get<std::string>();
      }
      lines.push_back(line.empty() ? name + " in " + path : name + " at " + path + ":" + line);
    }
  }
  Hint h = Hint::error("SECRET_DETECTED", "publish blocked: " + std::to_string(lines.size()) +
                                              " secret(s) detected in committed files: " + util::join(lines, "; "))
               .with_action("remove the secret(s) from the files. If it is a genuine false positive: add an "
                            "`vorn-wiki-publish: allow-secret` comment in the file, or re-publish with --allow-secret");
  Json d = Json::object();
  d["hits"] = (hits && hits->is_array()) ? *hits : Json(nullptr);
  h.data = std::move(d);
  return h;
}

// At most ten dependents are named and the rest are counted, so 13 dependents show ten names and "
// (+3 more)". A given version is shown as "@version". data keeps the full list.
Hint has_dependents(const Json& body) {
  auto dependents = strings_of(member(body, "dependents"));
  auto version = util::string_at(body, "version");
  std::vector<std::string> shown(dependents.begin(), dependents.begin() + std::min<std::size_t>(10, dependents.size()));
  std::string more = dependents.size() > 10 ? " (+" + std::to_string(dependents.size() - 10) + " more)" : "";
  Hint h = Hint::error("HAS_DEPENDENTS", "cannot unpublish" + (version ? "@" + *version : std::string()) + ": " +
                                             std::to_string(dependents.size()) +
                                             " package(s) depend on it -- unpublishing would break them: " +
                                             util::join(shown, ", ") + more)
               .with_action("deprecate this version instead (keeps existing installs resolving), or re-run the delete "
                            "with --force to unpublish anyway and break the dependents");
  Json d = Json::object();
  d["dependents"] = dependents;
  h.data = std::move(d);
  return h;
}

bool has_code(const Hints& list, const std::string& code) {
  // Codes are compared exactly and the first match ends the scan.
  return std::any_of(list.begin(), list.end(), [&](const Hint& h) { return h.code == code; });
}

// The generic hint for a code the table does not know, unless the server's
// own hints already explain that code.
std::optional<Hint> generic_code_hint(const std::string& code, const Json& body,
                                      const std::optional<std::string>& err) {
  // A server hint with the same code already explains it, so no generic hint is made.
  if (const Json* arr = member(body, "hints"); arr && arr->is_array()) {
    for (const auto& el : *arr)
      if (util::string_at(el, "code") == code) return std::nullopt;
  }
  // The server's error text, when present, becomes the message.
  Hint h = Hint::error(code, err ? *err : "the registry rejected the request");
  auto data = optional_member(body, "data");
  // The action comes from the first case that applies: data.allowed strings, then data.accepts
  // strings, then data.field (naming data.expected when given), then the body's top-level hint if
  // it is non-blank after trimming. When none applies, the hint has no action.
  if (auto allowed = string_list(data ? optional_member(*data, "allowed") : std::nullopt)) {
    h.action = "use one of: " + *allowed;
  } else if (auto accepts = string_list(data ? optional_member(*data, "accepts") : std::nullopt)) {
    h.action = "send at least one of: " + *accepts;
  } else if (auto field = data ? util::string_at(*data, "field") : std::nullopt) {
    auto expected = util::string_at(*data, "expected");
    h.action = expected ? *field + " expects " + *expected : "check the value of " + *field;
  } else if (auto hint = util::string_at(body, "hint")) {
    std::string trimmed = util::trim_unicode(*hint);
    if (!trimmed.empty()) h.action = std::move(trimmed);
  }
  return h;
}

// 409: "owners" wins; "existing_owners" is read only when "owners" is missing.
std::optional<Hint> conflict_hint(const Json& body, const std::optional<std::string>& err) {
  const Json* owners = member(body, "owners");
  if (!owners) owners = member(body, "existing_owners");
  // Without an owners array, the conflict is reported generically, using the server's error text
  // when there is one.
  if (!owners || !owners->is_array())
    return Hint::error("CONFLICT", err ? *err : "the request conflicts with current state");
  std::vector<std::string> names;
  // Elements may be plain strings or objects with an "owner" text; any other element is dropped.
  for (const auto& el : *owners) {
    if (el.is_string())
      names.push_back(el.get<std::string>());
    else if (auto o = util::string_at(el, "owner"))
      names.push_back(*o);
  }
  Hint h = Hint::error("AMBIGUOUS_BARE_SLUG", "the bare slug is owned by multiple owners: " + util::join(names, ", "))
               .with_action("re-run with the owner-qualified form <owner>/<slug>");
  Json d = Json::object();
  d["owners"] = names;
  h.data = std::move(d);
  return h;
}

std::optional<Hint> status_hint(std::uint16_t status, const Json& body, const std::optional<std::string>& err) {
  switch (status) {
  case 401:
    // A 401 ignores the server's error text and always points at setting a token.
    return Hint::error("NOT_AUTHENTICATED", "the registry rejected the request: no valid token")
        .with_action("inside an Vorn container the token is read from /var/run/vorn/api-key automatically; "
                     "otherwise set one explicitly")
        .with_cmd("vorn-wiki auth token --set <TOKEN>");
  case 403:
    return Hint::error("FORBIDDEN", err ? *err : "you do not have permission for this resource")
        .with_action("check that your token's user owns or can manage the target, or is an org member");
  case 404:
    return Hint::warn("NOT_FOUND", err ? *err : "the resource was not found")
        .with_action("verify the owner/slug, or search for it")
        .with_cmd("vorn-wiki discover search -q <term>");
  case 409:
    return conflict_hint(body, err);
  case 413:
    return Hint::error("PAYLOAD_TOO_LARGE", err ? *err : "the upload exceeds the server size limit")
        .with_action("image attachments cap at 10 MB; shrink or re-encode the file");
  case 429:
    // The table's RATE_LIMITED row is used instead when the body carries that code; this fallback
    // has no retry time.
    return Hint::warn("RATE_LIMITED", "rate limit exceeded").with_action("slow down and retry shortly");
  default:
    break;
  }
  // Every 5xx status not handled above gets the same retry advice, with the status in the text.
  if (status >= 500 && status <= 599)
    return Hint::error("REGISTRY_UNAVAILABLE",
                       "registry returned " + std::to_string(status) + "; it may be down or restarting")
        .with_action("retry in a moment");
  return std::nullopt;
}

}  // namespace

Hints from_error(const std::string& text) {
  // Checks run in order and the first match wins, so a 401 message is never reported as a network
  // failure. Matching is a case-sensitive substring test, so "connect" also matches "connection
  // refused". Any other text gives no hints.
  auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
  if (has("returned 401"))
    return {Hint::error("NOT_AUTHENTICATED", "no valid token for the registry")
                .with_cmd("vorn-wiki auth token --set <TOKEN>")};
  if (has("returned 429")) return {Hint::warn("RATE_LIMITED", "rate limit exceeded; retry shortly")};
  if (has("DNS") || has("connect") || has("timed out") || has("reach"))
    return {Hint::error("NETWORK", "could not reach the registry")
                .with_action("check connectivity and the VORN_REZO_REGISTRY value")
                .with_cmd("vorn-wiki doctor")};
  return {};
}

Hints from_response(std::uint16_t status, const Json& body) {
  Hints out;
  auto err = util::string_at(body, "error");
  if (auto code = util::string_at(body, "code")) {
    // These two codes return their hint alone, ignoring the server's hints array, the top-level
    // hint and the status.
    if (*code == "SECRET_DETECTED") return {secret_detected(body)};
    if (*code == "HAS_DEPENDENTS") return {has_dependents(body)};
    // A table row, or an unknown code with an allowed list, also stands alone.
    if (auto known = from_server_code(*code, optional_member(body, "data"), status)) return {std::move(*known)};
    if (auto generic = generic_code_hint(*code, body, err)) out.push_back(std::move(*generic));
    // Server hints follow the generic one, and any whose code is already in the list is dropped.
    for (auto& h : catalog::from_hints_array(body, std::nullopt))
      if (!has_code(out, h.code)) out.push_back(std::move(h));
    // A brand-new page has nothing to point the follow-up command at.
    const Json* data = member(body, "data");
    const Json* new_page = data ? member(*data, "new_page") : nullptr;
    // Only a JSON true counts as a new page.
    if (new_page && *new_page == Json(true)) {
      for (auto& h : out)
        if (h.code == "PICTAVO_REQUIRED") h.cmd.reset();
    }
    // With a code present, a status hint is added only for 401, 403 and 429. Any other status
    // returns here and also skips the top-level hint handling below. For example, an unknown code
    // with status 404 gives no NOT_FOUND hint.
    if (status != 401 && status != 403 && status != 429) return out;
  }
  if (auto h = status_hint(status, body, err)) out.push_back(std::move(*h));
  if (auto hint = util::string_at(body, "hint")) {
    // A top-level hint that some hint already uses as its action, such as the one
    // generic_code_hint copied, is not repeated. Otherwise it comes last as SERVER_HINT, and in
    // either case the REQUEST_REJECTED fallback is skipped.
    bool echoed = std::any_of(out.begin(), out.end(), [&](const Hint& h) { return h.action == *hint; });
    if (!echoed) out.push_back(Hint::info("SERVER_HINT", *hint));
    return out;
  }
  // The raw error text becomes a hint only when nothing else was produced, e.g. a 400 body holding
  // only "error".
  if (out.empty() && err) out.push_back(Hint::error("REQUEST_REJECTED", *err));
  return out;
}

std::optional<Hint> from_server_code(const std::string& code, const std::optional<Json>& data, std::uint16_t status) {
  // A linear scan of k_table, in which the first row whose code matches builds the hint.
  for (const auto& entry : k_table)
    if (code == entry.code) return entry.build(data, status);
  if (!data) return std::nullopt;
  // An unknown code gets a hint only when data.allowed has string elements. For example, BAD_SORT
  // with allowed ["recent", "installs"] gives "not a valid sort" and "use one of: recent,
  // installs".
  auto allowed = string_list(optional_member(*data, "allowed"));
  if (!allowed) return std::nullopt;
  return Hint::error(code, "not a valid " + noun_of(code)).with_action("use one of: " + *allowed);
}

std::optional<std::string> scalar(const std::optional<Json>& data, const std::string& key) {
  const Json* value = member(data, key.c_str());
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  // A number keeps its JSON spelling through dump, so 30 gives "30". Booleans, null, arrays and
  // objects give nothing.
  if (value->is_number()) return value->dump();
  return std::nullopt;
}

std::optional<std::string> string_list(const std::optional<Json>& value) {
  if (!value || !value->is_array()) return std::nullopt;
  // ["a", "b"] gives "a, b". An array with no non-empty string elements, such as [1, 2] or [""],
  // joins to empty and gives nothing.
  std::string joined = util::join(strings_of(&*value), ", ");
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace hints::error_map
