/*
 * Builds hints for successful registry responses and for situations the client spots on its own.
 * Each builder returns a Hint, or nothing when its trigger is absent, and none of them prints.
 * Server bodies enter through from_success_body_with, which takes the top-level code/hint pair and
 * then the "hints" array. Known codes are rewritten by from_success_code into fuller texts with
 * actions and commands, while unknown ones are kept as the server sent them. The private helpers
 * read JSON leniently: they try several candidate keys in order and take the first usable one, so
 * differently named server fields are all accepted.
 */
#include "hints/catalog.hpp"
#include "util/json.hpp"

#include <initializer_list>
#include <vector>

#include "hints/error_map.hpp"
#include "util/text.hpp"

namespace hints::catalog {

using util::member;

namespace {

// When no page reference is known, commands show a literal placeholder for the user to fill in.
std::string ref_or_placeholder(const Ref& page_ref) {
  return page_ref ? *page_ref : "<owner>/<slug>";
}

// The first key holding a non-negative integer.
std::optional<unsigned long long> first_number(const Json& value, std::initializer_list<const char*> keys) {
  // Keys are tried in order, and a key whose value util::as_unsigned rejects is skipped. For
  // example, {"count": "x", "total": 5} with keys count then total gives 5.
  for (const char* k : keys) {
    if (const Json* m = member(value, k))
      if (auto n = util::as_unsigned(*m)) return n;
  }
  return std::nullopt;
}

// The first key holding an array, else the value itself when it is one.
const Json* result_list(const Json& body, std::initializer_list<const char*> keys) {
  // Keys are tried in order and the first array wins. For example, {"pages": [...]} is found under
  // "pages". A body that is itself an array is used whole, and anything else gives null.
  for (const char* k : keys) {
    const Json* m = member(body, k);
    if (m && m->is_array()) return m;
  }
  return body.is_array() ? &body : nullptr;
}

std::optional<std::string> first_text(const Json& value, std::initializer_list<const char*> keys) {
  // The first key for which util::string_at yields text wins, and later keys are not read.
  for (const char* k : keys)
    if (auto t = util::string_at(value, k)) return t;
  return std::nullopt;
}

// "a (reason); b (reason)" for at most eight entries, each reason cut to 60 characters.
std::string first_entries(const std::vector<std::string>& entries) {
  // Only the first eight entries are joined. Callers still count all entries in their message, so
  // 11 deprecated results print "11 result(s)" followed by eight names.
  std::vector<std::string> shown(entries.begin(), entries.begin() + std::min<std::size_t>(8, entries.size()));
  return util::join(shown, "; ");
}

std::string deprecation_entry(const std::string& name, const std::string& reason) {
  return name + " (" + util::take_chars(reason, 60) + ")";
}

std::optional<std::string> deprecation_of(const Json& row, const char* key) {
  auto text = util::string_at(row, key);
  // Deprecation text that is missing, or blank after trim_unicode, counts as not deprecated. Text
  // that is present is returned untrimmed.
  if (!text || util::trim_unicode(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace

// A top-level code goes first to from_success_code. An unknown code that has a "hint" message
// becomes a plain info hint, while an unknown code without one adds nothing, and a hint with no
// code is ignored. Entries from the "hints" array are appended afterwards, so the top-level hint
// always comes first.
Hints from_success_body_with(const Json& body, const Ref& page_ref) {
  Hints out;
  if (auto code = util::string_at(body, "code")) {
    auto message = util::string_at(body, "hint");
    std::optional<Json> data;
    if (const Json* d = member(body, "data")) data = *d;
    if (auto h = from_success_code(*code, data, message, page_ref))
      out.push_back(std::move(*h));
    else if (message)
      out.push_back(Hint::info(*code, *message));
  }
  for (auto& h : from_hints_array(body, page_ref)) out.push_back(std::move(h));
  return out;
}

Hints from_hints_array(const Json& body, const Ref& page_ref) {
  Hints out;
  const Json* arr = member(body, "hints");
  // A missing or non-array "hints" gives no hints rather than an error.
  if (!arr || !arr->is_array()) return out;
  for (const auto& entry : *arr) {
    auto code = util::string_at(entry, "code");
    // A "message" of the wrong type still hides "hint".
    const Json* msg = member(entry, "message");
    if (!msg) msg = member(entry, "hint");
    std::optional<std::string> message;
    if (msg && msg->is_string()) message = msg->get<std::string>();
    std::optional<Json> data;
    if (const Json* d = member(entry, "data")) data = *d;
    // A code that from_success_code knows replaces the entry's own level, action and cmd. The
    // builder still receives the entry's message and data.
    if (code) {
      if (auto h = from_success_code(*code, data, message, page_ref)) {
        out.push_back(std::move(*h));
        continue;
      }
    }
    auto level_word = util::string_at(entry, "level");
    // A missing or unrecognised level word falls back to info. Both "warn" and "warning" map to
    // warn.
    HintLevel level = HintLevel::info;
    if (level_word == "warn" || level_word == "warning")
      level = HintLevel::warn;
    else if (level_word == "error")
      level = HintLevel::error;
    // An entry without a code is labelled SERVER_HINT, and one without usable message text gets
    // empty text.
    Hint h = Hint::make(level, code ? *code : "SERVER_HINT", message ? *message : "");
    if (auto action = util::string_at(entry, "action")) h.action = std::move(action);
    if (auto cmd = util::string_at(entry, "cmd")) h.cmd = std::move(cmd);
    // data is copied even when absent, so the hint carries whatever the server attached to that
    // entry.
    h.data = std::move(data);
    out.push_back(std::move(h));
  }
  return out;
}

std::optional<Hint> from_success_code(const std::string& code, const std::optional<Json>& data,
                                      const std::optional<std::string>& message, const Ref& page_ref) {
  // A server message replaces the default text, but the action and cmd always come from the
  // client.
  if (code == "REPO_NOT_MATERIALIZED") {
    return Hint::warn(code, message ? *message
                                    : "published, but the browsable page repo (Files tab) did not build -- the release "
                                      "and install tarball are fine, but source won't render on the page")
        .with_action("re-publish to rebuild the page repo; if it keeps failing, tell the wiki maintainers")
        .with_cmd("vorn-wiki pkg publish");
  }
  if (code == "BREADCRUMBS_AVAILABLE") {
    // The count is used only when data holds a non-negative integer under "count". For example,
    // count 3 gives "3 approved breadcrumb(s) point to related pages here".
    auto count = data ? first_number(*data, {"count"}) : std::nullopt;
    return Hint::info(code, count ? std::to_string(*count) + " approved breadcrumb(s) point to related pages here"
                                  : "this page has approved breadcrumbs to related pages")
        .with_action("see what others linked here")
        .with_cmd("vorn-wiki breadcrumb list " + ref_or_placeholder(page_ref));
  }
  if (code == "DISCOVERY_PREVIEW") {
    // scalar accepts strings or numbers, so rank 2 and results 40 give "you rank #2 among 40
    // results". Both values must be present; otherwise the server message or a fixed text is used.
    // data is attached whole for JSON output.
    auto rank = error_map::scalar(data, "your_rank");
    auto results = error_map::scalar(data, "results_returned");
    std::string text =
        rank && results ? "discovery preview: you rank #" + *rank + " among " + *results + " results for your triggers"
                        : (message ? *message : "discovery preview for your triggers");
    Hint h = Hint::info(code, std::move(text))
                 .with_action("drop generic triggers that collide; lean into the unique wins where you rank #1");
    h.data = data;
    return h;
  }
  if (code == "README_SHADOWED") {
    // These defaults apply when the server names neither file. Each default is overridden
    // separately by the first text key found.
    std::string edited = "README.md", rendered = "readme.html";
    if (data) {
      if (auto e = first_text(*data, {"file", "edited"})) edited = *e;
      if (auto r = first_text(*data, {"rendered_by", "render_path", "rendered"})) rendered = *r;
    }
    return Hint::warn(code,
                      rendered + " is what renders on the page, so your " + edited + " change will not be visible")
        .with_action("edit " + rendered + ", or delete it to fall back to " + edited)
        .with_cmd("vorn-wiki repo show " + ref_or_placeholder(page_ref) + " " + rendered);
  }
  return std::nullopt;
}

std::optional<Hint> empty_repo(const std::string& page_ref, bool has_files) {
  // Any file at all suppresses the hint; only an empty repo gets the first-push suggestion.
  if (has_files) return std::nullopt;
  return Hint::info("NEXT_STEP", page_ref + " has no files yet (empty repo)")
      .with_action("add your first file and push it")
      .with_cmd("vorn-wiki repo push " + page_ref + " --files README.md -m \"initial commit\"");
}

std::optional<Hint> declare_deps(const Json& manifest, const std::string& package_type) {
  // Only app and bootstrap packages get this reminder. It appears only when "dependencies" is
  // missing, not an object, or an empty object.
  if (package_type != "app" && package_type != "bootstrap") return std::nullopt;
  const Json* deps = member(manifest, "dependencies");
  if (deps && deps->is_object() && !deps->empty()) return std::nullopt;
  return Hint::info("DECLARE_DEPS",
                    "dependencies is empty {}. If this package needs other wiki packages, declare each as an "
                    "owner-qualified \"<owner>/<slug>\": \"<version>\" -- the deps linter only catches code imports "
                    "(not tool/runtime or wiki-package deps), and this is the field AIs forget most. If it is "
                    "genuinely standalone, {} is correct.")
      .with_action("fill in dependencies in package.json (owner-qualified), or confirm it's standalone");
}

std::optional<Hint> skill_layout(std::uint64_t user, std::uint64_t dev, std::uint64_t publish, const Ref& page_ref) {
  // When all three counts are zero there is no hint. With only user skills, the hint is advice
  // without a cmd. Otherwise the cmd pushes just the folders that hold skills, e.g. dev 2 and
  // publish 0 give "--files dev-skills". The counts are attached as data in both cases.
  if (user == 0 && dev == 0 && publish == 0) return std::nullopt;
  Json data = Json::object();
  data["user"] = user;
  data["dev"] = dev;
  data["publish"] = publish;
  Hint h;
  if (dev == 0 && publish == 0) {
    h = Hint::info("SKILL_LAYOUT", "shipped " + std::to_string(user) + " user skill(s) in the install tarball")
            .with_action("build/debug/test skills go in dev-skills/, app->wiki publish skills in publish-skills/ -- "
                         "both are auto-excluded from the tarball and belong in the source repo (repo push), so you "
                         "don't ship them to every install");
  } else {
    std::vector<std::string> folders;
    if (dev != 0) folders.emplace_back("dev-skills");
    if (publish != 0) folders.emplace_back("publish-skills");
    h = Hint::info("SKILL_LAYOUT", "shipped " + std::to_string(user) + " user skill(s); kept " + std::to_string(dev) +
                                       " dev + " + std::to_string(publish) +
                                       " publish skill(s) out of the install tarball (source-only)")
            .with_action("dev-skills/ + publish-skills/ are SOURCE: they reach the wiki only via a source push (the "
                         "git repo / Files tab), never the tarball, and publish does not push them. Push them so the "
                         "page's Skills tab shows them:")
            .with_cmd("vorn-wiki repo push " + ref_or_placeholder(page_ref) + " --files " + util::join(folders, " ") +
                      " -m \"add dev/publish skills\"");
  }
  h.data = std::move(data);
  return h;
}

std::optional<Hint> truncated_list(const Json& body, const std::string& command_line) {
  // With 20 rows in "results" and total 50, the text is "showing 20 of 50" and the cmd re-runs
  // command_line with "--limit 50 --json". There is no hint when the list or the total is missing,
  // or when shown is at least the total.
  const Json* list = result_list(body, {"results", "pages", "items", "discussions", "prs", "versions"});
  if (!list) return std::nullopt;
  auto total = first_number(body, {"total", "total_count", "count", "matched"});
  if (!total) return std::nullopt;
  std::uint64_t shown = list->size();
  if (shown >= *total) return std::nullopt;
  Hint h = Hint::info("TRUNCATED_LIST", "showing " + std::to_string(shown) + " of " + std::to_string(*total))
               .with_action("re-run with a higher --limit and --json to get the full set")
               .with_cmd(command_line + " --limit " + std::to_string(*total) + " --json");
  Json data = Json::object();
  data["shown"] = shown;
  data["total"] = *total;
  h.data = std::move(data);
  return h;
}

Hint whoami_context(const std::optional<std::string>& user, const Json& orgs) {
  // A missing user name reads as "you".
  std::string who = user ? *user : "you";
  std::vector<std::string> names;
  if (orgs.is_array()) {
    for (const auto& el : orgs) {
      // The first key holding text decides, even when that text is empty.
      std::optional<std::string> name = el.is_string() ? std::optional<std::string>(el.get<std::string>())
                                                       : first_text(el, {"name", "handle", "slug"});
      if (name && !name->empty()) names.push_back(*name);
    }
  }
  // The --org action appears only when at least one org name was found.
  Hint h = names.empty()
               ? Hint::info("WHOAMI_CONTEXT", "authenticated as " + who + "; no org memberships")
               : Hint::info("WHOAMI_CONTEXT", "authenticated as " + who + "; member of " +
                                                  std::to_string(names.size()) + " org(s): " + util::join(names, ", "))
                     .with_action("publish or own pages under one with --org <name>");
  Json data = Json::object();
  // "orgs" is always set, and is an empty array when there are no memberships.
  data["orgs"] = names;
  h.data = std::move(data);
  return h;
}

std::optional<Hint> discussion_image(const Json& body) {
  // The position is read from the nested "discussion" object when present, else from the body.
  // When none of those keys holds a number, page-level counts on the body are tried. With no
  // number anywhere, the hint is still given.
  const Json* discussion = member(body, "discussion");
  const Json& issue = discussion ? *discussion : body;
  auto position = first_number(issue, {"number", "discussion_number", "seq", "index"});
  if (!position) position = first_number(body, {"page_discussion_count", "discussion_count", "count", "total"});
  // Only a page's first issue gets the reminder.
  if (position && *position > 1) return std::nullopt;
  return Hint::info("AFFORDANCE_REVEAL", "you can attach a screenshot to an issue or reply with --image")
      .with_action("screenshots make a report land; add one when it helps")
      .with_cmd("vorn-wiki issue comment <id> -b \"...\" --image <path>");
}

std::optional<Hint> ownership_context(const std::string& owner, const std::string& slug, bool first_publish,
                                      bool org_requested) {
  // Only a first publish made without an org request gets the personal-ownership reminder.
  if (!first_publish || org_requested) return std::nullopt;
  return Hint::info("OWNERSHIP_CONTEXT", "created under " + owner + "/ (personal): only you can edit it")
      .with_action("if others will collaborate, create or transfer it under an org")
      .with_cmd("vorn-wiki repo transfer " + owner + "/" + slug + " --to-org <org>");
}

std::optional<Hint> app_skill_location(const std::string& slug, const std::optional<std::string>& package_type,
                                       bool first_publish) {
  // An absent package type never equals "skill", so it gives no hint.
  if (package_type != "skill" || !first_publish) return std::nullopt;
  return Hint::info("APP_SKILL_LOCATION",
                    "published a STANDALONE skill package. If '" + slug +
                        "' is a skill FOR a specific app you're building, it belongs in that app's repo as skills/" +
                        slug +
                        "/SKILL.md (it ships with the app) -- not as its own package. Standalone skill packages are "
                        "only for reusable, cross-app skills (e.g. vorn/google).")
      .with_action("app skill -> add it to <app>/skills/<name>/SKILL.md and remove this package; reusable cross-app "
                   "skill -> keep this");
}

std::optional<Hint> search_sort_reveal(const Json& body, bool sort_given) {
  // An explicit --sort, or fewer than three results, suppresses the hint. For example, two rows
  // give nothing.
  if (sort_given) return std::nullopt;
  const Json* list = result_list(body, {"results", "pages", "items"});
  if (!list || list->size() < 3) return std::nullopt;
  return Hint::info("SORT_OPTIONS", "ranked by relevance (best text match); you can re-order the results")
      .with_action("--sort installs = most-adopted first (popularity/trust; rows show installs_30d); --sort recent = "
                   "newest / last-updated first. Compose with --limit for a top-N.")
      .with_cmd("vorn-wiki discover search -q <q> --sort installs");
}

std::optional<Hint> search_deprecated_reveal(const Json& body) {
  const Json* list = result_list(body, {"results", "pages", "items"});
  if (!list) return std::nullopt;
  std::vector<std::string> entries;
  // Rows without a non-blank "latest_deprecated" are skipped. The others become "owner/slug
  // (reason)", or just "slug (reason)" when there is no owner text.
  for (const auto& row : *list) {
    auto reason = deprecation_of(row, "latest_deprecated");
    if (!reason) continue;
    // "slug" wins over "name" whenever the key exists, whatever its type.
    const Json* slug_value = member(row, "slug");
    if (!slug_value) slug_value = member(row, "name");
    std::string slug = (slug_value && slug_value->is_string()) ? slug_value->get<std::string>() : "?";
    auto owner = util::string_at(row, "owner");
    entries.push_back(deprecation_entry(owner ? *owner + "/" + slug : slug, *reason));
  }
  // Nothing is reported unless at least one result is deprecated.
  if (entries.empty()) return std::nullopt;
  return Hint::warn("DEPRECATED_IN_RESULTS",
                    std::to_string(entries.size()) +
                        " result(s) have a DEPRECATED latest release: " + first_entries(entries))
      .with_action("prefer a maintained alternative; `vorn-wiki pkg info <ref>` shows the deprecation + version "
                   "history");
}

std::optional<Hint> changelog_deprecated_reveal(const Json& body) {
  const Json* versions = member(body, "versions");
  // Only a "versions" array is read; any other shape gives no hint.
  if (!versions || !versions->is_array()) return std::nullopt;
  std::vector<std::string> entries;
  for (const auto& v : *versions) {
    auto reason = deprecation_of(v, "deprecated");
    if (!reason) continue;
    auto version = util::string_at(v, "version");
    // A version row without version text is labelled "?" so its reason still shows.
    entries.push_back(deprecation_entry(version ? *version : "?", *reason));
  }
  if (entries.empty()) return std::nullopt;
  return Hint::warn("DEPRECATED_IN_RESULTS",
                    std::to_string(entries.size()) + " listed version(s) are DEPRECATED: " + first_entries(entries));
}

}  // namespace hints::catalog
