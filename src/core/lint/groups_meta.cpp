// Title, readme shadow, imports, licence file, outside linter, discovery,
// skill placement, executability and hero allowlist groups.
#include <dirent.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/lint/context.hpp"
#include "core/lint/frontmatter.hpp"
#include "core/lint/patterns.hpp"
#include "core/lint/text_helpers.hpp"
#include "core/paths.hpp"
#include "core/tarball.hpp"
#include "core/unicode_case.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace core::lint {

namespace fs = std::filesystem;

using util::member;

namespace {

// An absent value, a non-string such as a number, and a string empty after Unicode trimming all
// count as blank.
bool blank(const Json* v) {
  return !v || !v->is_string() || util::trim_unicode(v->get<std::string>()).empty();
}

// stat follows symbolic links, so a link is judged by its target; any failure returns false, and
// callers test the result before reading st.
bool stat_following(const fs::path& p, struct stat& st) {
  return ::stat(p.c_str(), &st) == 0;
}

// Byte-wise, case-sensitive suffix test; callers lowercase first when case should not matter.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return util::to_lower(a) == util::to_lower(b);
}

}  // namespace

// The title is the first string-valued key among title, displayName, display_name and name, so a
// non-string title falls through to the next key. It is slug-like if it equals the manifest slug
// ignoring case, or is only lowercase ASCII letters, digits and hyphens with at least one hyphen,
// or starts with "vorn-" after lowercasing. The suggestion humanizes the slug when there is one,
// else the title.
Findings group_title_is_slug(Context& c) {
  std::optional<std::string> title;
  for (const char* key : {"title", "displayName", "display_name", "name"})
    if (const Json* v = c.field(key); v && v->is_string()) {
      title = v->get<std::string>();
      break;
    }
  if (!title) return {};
  const std::string t = util::trim_unicode(*title);
  if (t.empty()) return {};
  const std::string s = c.manifest().slug().value_or("");
  bool slug_like = !s.empty() && ascii_iequal(t, s);
  if (!slug_like) {
    // Any uppercase letter, space or non-ASCII byte fails this test, so "my-tool" is slug-like
    // while "my tool" and "MyTool" are not; "mytool" passes the charset but has no hyphen.
    bool charset = std::all_of(
        t.begin(), t.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'; });
    slug_like = charset && t.find('-') != std::string::npos;
  }
  // Catches prefixed titles the charset test misses because of case: "Vorn-Widget" lowercases to
  // "vorn-widget" and matches here.
  if (!slug_like) slug_like = unicode_case::to_lower(t).rfind("vorn-", 0) == 0;
  if (!slug_like) return {};
  return {Finding::warning("TITLE_IS_SLUG: the display title \"" + t +
                           "\" looks like a raw slug. Use a human title (Title Case, keep the Vorn prefix, expand "
                           "initialisms like USB/EDA/KiCad), e.g. \"" +
                           humanize_title(s.empty() ? t : s) +
                           "\". This text is shown on the page header, homepage, and in search.")};
}

// Names are compared lowercased, and the first HTML readme in listing order becomes the reported
// shadow, so when both readme.public.html and readme.html exist the listing order decides which is
// named. An absent listing yields no finding.
Findings group_readme_shadowed(Context& c) {
  const auto& names = c.listing();
  if (!names) return {};
  bool has_md = false;
  std::optional<std::string> shadow;
  for (const auto& name : *names) {
    std::string lower = unicode_case::to_lower(name);
    has_md = has_md || lower == "readme.md";
    if (!shadow && (lower == "readme.public.html" || lower == "readme.html")) shadow = lower;
  }
  if (!has_md || !shadow) return {};
  return {Finding::warning("README_SHADOWED: both README.md and " + *shadow + " are in the publish tree. " + *shadow +
                           " is what renders on the page, so edits to README.md will not be visible. Edit " + *shadow +
                           ", or remove it to fall back to README.md.")};
}

// Patterns are chosen by lowercased path suffix: Python files yield the first dotted component of
// each from/import statement, JavaScript and TypeScript variants yield the full quoted specifier
// after from, require or import, and other files yield nothing. Results are grouped by pattern,
// not source order, and may repeat: "import os.path" gives "os", require('@scope/pkg/sub') gives
// "@scope/pkg/sub". "from . import x" never matches, since the name must start with a letter,
// digit or underscore.
std::vector<std::string> import_modules(const std::string& rel_path, const std::string& text) {
  static const auto k_py_from = compile_unicode(R"((?m)^\s*from\s+([A-Za-z0-9_][\w.]*)\s+import\b)");
  static const auto k_py_import = compile_unicode(R"((?m)^\s*import\s+([A-Za-z0-9_][\w.]*))");
  static const auto k_js = compile_unicode(R"re((?:from|require|import)\s*\(?\s*['"]([^'"]+)['"])re");
  const std::string lower = util::to_lower(rel_path);
  std::vector<std::string> out;
  // Match on the whole text from a moving start, so ^ keeps its line meaning.
  auto collect = [&](const RE2& re, bool cut_at_dot) {
    // groups[0] receives the whole match, used to find where to resume, and groups[1] the captured
    // module name.
    re2::StringPiece groups[2];
    std::size_t pos = 0;
    while (pos <= text.size() && re.Match(text, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
      std::string module(groups[1].data(), groups[1].size());
      if (cut_at_dot) module = module.substr(0, module.find('.'));
      out.push_back(module);
      std::size_t end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
      // Resuming at the match end avoids rereading it; the one-byte step prevents looping forever
      // on a match that ends where it started.
      pos = end > pos ? end : pos + 1;
    }
  };
  if (ends_with(lower, ".py")) {
    collect(*k_py_from, true);
    collect(*k_py_import, true);
  } else {
    for (const char* ext : {".js", ".ts", ".mjs", ".cjs", ".tsx", ".jsx"})
      if (ends_with(lower, ext)) {
        collect(*k_js, false);
        break;
      }
  }
  return out;
}

// Reports imports whose package appears in none of the four dependency maps, ignoring relative,
// absolute and node: specifiers and a fixed list of Node and Python built-in names. Each declared
// key is stored lowercased plus its part after the first slash, so "acme/widget" declares both
// "acme/widget" and "widget". All undeclared names are counted, but the message lists only the
// first 15 after sorting.
Findings group_deps_undeclared(Context& c) {
  static const std::unordered_set<std::string> k_builtins = {"fs",
                                                             "path",
                                                             "os",
                                                             "http",
                                                             "https",
                                                             "url",
                                                             "util",
                                                             "events",
                                                             "stream",
                                                             "crypto",
                                                             "child_process",
                                                             "process",
                                                             "buffer",
                                                             "assert",
                                                             "net",
                                                             "tls",
                                                             "zlib",
                                                             "querystring",
                                                             "readline",
                                                             "module",
                                                             "vm",
                                                             "worker_threads",
                                                             "perf_hooks",
                                                             "timers",
                                                             "dns",
                                                             "cluster",
                                                             "console",
                                                             "string_decoder",
                                                             "sys",
                                                             "json",
                                                             "re",
                                                             "math",
                                                             "subprocess",
                                                             "typing",
                                                             "dataclasses",
                                                             "collections",
                                                             "itertools",
                                                             "functools",
                                                             "datetime",
                                                             "time",
                                                             "logging",
                                                             "argparse",
                                                             "pathlib",
                                                             "asyncio",
                                                             "io",
                                                             "abc",
                                                             "unittest",
                                                             "enum",
                                                             "random",
                                                             "shutil",
                                                             "tempfile",
                                                             "hashlib",
                                                             "base64",
                                                             "struct",
                                                             "socket",
                                                             "threading",
                                                             "multiprocessing",
                                                             "contextlib",
                                                             "copy",
                                                             "glob",
                                                             "csv",
                                                             "sqlite3",
                                                             "warnings"};
  std::unordered_set<std::string> declared;
  for (const char* map : {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"}) {
    const Json* deps = c.field(map);
    if (!deps || !deps->is_object()) continue;
    for (const auto& [key, value] : deps->items()) {
      std::string lower = util::to_lower(key);
      declared.insert(lower);
      if (std::size_t slash = lower.find('/'); slash != std::string::npos) declared.insert(lower.substr(slash + 1));
    }
  }
  std::vector<std::string> undeclared;
  std::unordered_set<std::string> reported;
  for (const auto& f : c.facts()) {
    for (const auto& m : f.imports) {
      // A leading '.' covers both "./x" and "../x".
      if (m.empty() || m[0] == '.' || m[0] == '/' || m.rfind("node:", 0) == 0) continue;
      std::string candidate;
      // Scoped specifiers keep scope and package: "@acme/widget/lib" becomes "@acme/widget", while
      // a bare "@acme" with no slash is skipped.
      if (m[0] == '@') {
        std::string rest = m.substr(1);
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) continue;
        std::string scope = rest.substr(0, slash), tail = rest.substr(slash + 1);
        std::string package = tail.substr(0, tail.find('/'));
        if (package.empty()) continue;
        candidate = "@" + scope + "/" + package;
      } else {
        // Unscoped specifiers keep their first segment: "lodash/fp" becomes "lodash".
        candidate = m.substr(0, m.find('/'));
      }
      if (candidate.size() < 2) continue;
      // The built-in check uses the first segment after any leading '@', so "@acme/widget" tests
      // "acme", and "fs/promises", already cut to "fs", tests "fs".
      std::string base = candidate.substr(
          candidate.find_first_not_of('@') == std::string::npos ? candidate.size() : candidate.find_first_not_of('@'));
      base = util::to_lower(base.substr(0, base.find('/')));
      if (k_builtins.count(base)) continue;
      std::string lower = util::to_lower(candidate);
      std::size_t last = lower.rfind('/');
      std::string last_part = last == std::string::npos ? lower : lower.substr(last + 1);
      // Matching the last segment lets "@acme/widget" pass when a dependency such as "acme/widget"
      // declared "widget".
      if (declared.count(lower) || declared.count(last_part)) continue;
      // Deduplicates case-insensitively across all files; the first spelling seen is the one
      // reported.
      if (!reported.insert(lower).second) continue;
      undeclared.push_back(candidate);
    }
  }
  if (undeclared.empty()) return {};
  std::sort(undeclared.begin(), undeclared.end());
  std::vector<std::string> shown(undeclared.begin(),
                                 undeclared.begin() +
                                     std::min<std::ptrdiff_t>(15, static_cast<std::ptrdiff_t>(undeclared.size())));
  return {Finding::warning("DEPS_UNDECLARED: " + std::to_string(undeclared.size()) +
                           " imported module(s) are not declared in dependencies: " + util::join(shown, ", ") +
                           ". Declare each as an owner-qualified dependency (<owner>/<slug>) or remove the import. "
                           "(Relative paths and built-ins are ignored; globally-provided modules may be false "
                           "positives.)")};
}

// Only open-licensed manifests are checked. A licence file counts when its lowercased name is
// exactly license, licence or copying, or starts with license. or licence.: "LICENSE.md" passes,
// while "LICENSE-MIT" and "COPYING.txt" do not. An absent listing leaves present false, so the
// warning is returned.
Findings group_license_file(Context& c) {
  if (license_tag(c.manifest()) != LicenseTag::Open) return {};
  bool present = false;
  if (const auto& names = c.listing())
    for (const auto& name : *names) {
      std::string lower = unicode_case::to_lower(name);
      if (lower == "license" || lower == "licence" || lower == "copying" || lower.rfind("license.", 0) == 0 ||
          lower.rfind("licence.", 0) == 0)
        present = true;
    }
  if (present) return {};
  return {Finding::warning("LICENSE_VISIBILITY_MISMATCH: tagged \"open-source\" but there is no LICENSE file in the "
                           "package. Add a LICENSE so the terms are explicit, or drop the open-source tag.")};
}

// Runs the external CLI-compliance linter on app packages and forwards entries whose code starts
// with "CLI-" as warnings, with a default text when the message is missing or not a string. The
// list is read from findings or, failing that, issues; any other shape yields nothing.
Findings group_ui_linter(Context& c) {
  if (!c.type_is("app")) return {};
  util::ProcessResult result;
  try {
    result = util::run_process({"vorn-ui-linter", "lint", c.dir().string(), "--category", "cli-compliance", "--json"});
  } catch (const util::Error&) {
    return {};  // not installed: the group is optional
  }
  // Unparsable output becomes a JSON null rather than aborting the group.
  Json doc = util::try_parse_json(result.out).value_or(Json(nullptr));
  const Json* list = member(&doc, "findings");
  if (!list) list = member(&doc, "issues");
  if (!list || !list->is_array()) return {};
  Findings out;
  for (const auto& entry : *list) {
    const Json* code = member(&entry, "code");
    if (!code || !code->is_string()) continue;
    const std::string text = code->get<std::string>();
    // Codes shorter than four characters or with another prefix are dropped, so only the CLI-
    // category reaches the user.
    if (text.size() < 4 || text.compare(0, 4, "CLI-") != 0) continue;
    const Json* message = member(&entry, "message");
    out.push_back(Finding::warning(
        text + ": " +
        (message && message->is_string() ? message->get<std::string>() : std::string("CLI-compliance issue"))));
  }
  return out;
}

// Missing triggers, a blank pitch, or missing or empty sample_prompts are warnings; only malformed
// prompt entries block. Each entry must be an object whose label and prompt are non-blank strings,
// and every failing index is listed: ["hi", {"label": "Go", "prompt": ""}] lists "0, 1".
Findings group_discovery(Context& c) {
  if (!c.type_is("app") && !c.type_is("skill")) return {};
  Findings out;
  if (const Json* t = c.field("discovery_triggers"); !t || !t->is_array() || t->empty())
    out.push_back(Finding::warning(
        "no discovery_triggers: add a few short everyday phrasings a user would actually say (e.g. \"connect via "
        "rustdesk\", \"remote into my machine\") to page.json -- without them this app/skill is unfindable in "
        "discovery search."));
  if (blank(c.field("discovery_pitch")))
    out.push_back(Finding::warning("no discovery_pitch: add a one-line \"when to use this\" to page.json."));
  const Json* prompts = c.field("sample_prompts");
  if (!prompts || !prompts->is_array()) {
    out.push_back(Finding::warning("no sample_prompts: add a few { label, prompt } objects to page.json (label = short "
                                   "button text, prompt = a real user utterance)."));
  } else if (prompts->empty()) {
    out.push_back(Finding::warning("sample_prompts is empty: add a few { label, prompt } objects."));
  } else {
    std::vector<std::string> bad;
    for (std::size_t i = 0; i < prompts->size(); ++i) {
      const Json& e = (*prompts)[i];
      if (!e.is_object() || blank(member(&e, "label")) || blank(member(&e, "prompt"))) bad.push_back(std::to_string(i));
    }
    if (!bad.empty())
      out.push_back(Finding::blocking("sample_prompts entries must be { label, prompt } objects, not bare strings or "
                                      "partial objects (a string renders as [object Object] on the page). Fix entries "
                                      "at index: " +
                                      util::join(bad, ", ") + "."));
  }
  return out;
}

// Flags skill directories under skills/ whose SKILL.md front matter reads like a developer or
// publishing task, since skills/ installs for every user. Directories named in
// confirmed_user_skills, and those without a readable SKILL.md or parseable front matter, are
// skipped. Sorting the names keeps findings in a stable order.
Findings group_skill_placement(Context& c) {
  static constexpr const char* k_dev[] = {
      "test suite",    "run the test",  "run tests",  "unit test",   "integration test", "end-to-end test",
      "e2e test",      "cross-compile", "recompile",  "rebuild the", "debug the",        "regenerate",
      "fixture",       "benchmark",     "cargo test", "npm test",    "pytest",           "code coverage",
      "run the build", "compile the",   "local dev"};
  static constexpr const char* k_publish[] = {
      "cut a release",    "cut the release", "publish this app", "publish the app", "publish this package",
      "bump the version", "version bump",    "republish",        "release process", "update the hero",
      "dist-tag",         "gh release",      "git tag",          "changelog",       "upload the binary",
      "upload binaries"};
  if (!c.type_is("app") && !c.type_is("skill")) return {};
  const fs::path skills = c.dir() / "skills";
  auto names = list_names(skills);
  if (!names) return {};
  std::vector<std::string> dirs;
  for (const auto& n : *names) {
    struct stat st {};
    // stat follows links, so a symbolic link to a directory counts as a skill directory; plain
    // files are ignored.
    if (stat_following(skills / n, st) && S_ISDIR(st.st_mode)) dirs.push_back(n);
  }
  std::sort(dirs.begin(), dirs.end());
  std::vector<std::string> confirmed;
  if (const Json* cu = c.field("confirmed_user_skills"); cu && cu->is_array())
    for (const auto& e : *cu)
      if (e.is_string()) confirmed.push_back(e.get<std::string>());
  Findings out;
  for (const auto& raw : dirs) {
    const std::string name = util::to_utf8_lossy(raw);
    // The confirmed list is compared with the UTF-8 form of the directory name, the same form
    // shown in the message.
    if (std::find(confirmed.begin(), confirmed.end(), name) != confirmed.end()) continue;
    auto text = read_text(skills / raw / "SKILL.md");
    if (!text) continue;
    auto fm = analyze_frontmatter(*text);
    if (!fm) continue;
    // Name and description are joined with a space and lowercased, so matching ignores case and a
    // phrase may span both: name "run" with description "tests quickly" matches "run tests".
    const std::string examined = unicode_case::to_lower(fm->name.value_or("") + " " + fm->description.value_or(""));
    // Returns the first phrase in list order that occurs as a substring, not the first in the
    // text: "Bump the version and republish" cites "bump the version" because it precedes
    // "republish" in the list.
    auto first_of = [&](const auto& phrases) -> const char* {
      for (const char* p : phrases)
        if (examined.find(p) != std::string::npos) return p;
      return nullptr;
    };
    const char* publish = first_of(k_publish);
    // Publish phrases take precedence; the dev list is searched only when no publish phrase
    // matched, so each skill gets at most one finding.
    const char* dev = publish ? nullptr : first_of(k_dev);
    if (!publish && !dev) continue;
    const std::string note = "If it really is a user skill, confirm it by adding \"" + name +
                             "\" to `confirmed_user_skills` in package.json (or publish with --skip-lint).";
    const std::string kind = publish ? "PUBLISH" : "DEV";
    const std::string target = publish ? "publish-skills/" : "dev-skills/";
    out.push_back(Finding::blocking("skills/" + name + " reads like a " + kind + " skill (its description mentions \"" +
                                    (publish ? publish : dev) +
                                    "\"), but skills/ SHIPS in the install tarball to every user. Move it to " +
                                    target + " (it stays on the page as source but never installs). " + note));
  }
  return out;
}

// Candidates are the regular files directly in bin/ plus install and uninstall script values that
// look like a bare path. Sorting then removing duplicates reports "bin/setup" once when both
// sources name it. A candidate is reported only if it exists as a regular file with none of the
// user, group or other execute bits set; missing files are skipped silently.
Findings group_executability(Context& c) {
  std::vector<std::string> candidates;
  if (auto names = list_names(c.dir() / "bin"))
    for (const auto& n : *names) {
      struct stat st {};
      if (stat_following(c.dir() / "bin" / n, st) && S_ISREG(st.st_mode))
        candidates.push_back("bin/" + util::to_utf8_lossy(n));
    }
  const Json* scripts = c.field("scripts");
  for (const char* key : {"install", "uninstall"}) {
    const Json* v = member(scripts, key);
    if (!v || !v->is_string()) continue;
    std::string p(core::paths::without_dot_slash(v->get<std::string>()));
    // A value containing a space, such as "bash install.sh", is a command line rather than a file
    // path, so it is not checked.
    if (!p.empty() && p.find(' ') == std::string::npos) candidates.push_back(p);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  Findings out;
  for (const auto& p : candidates) {
    struct stat st {};
    // mode & 0111 tests the three execute bits; any one set, as in 0744, counts as executable.
    if (!stat_following(under(c.dir(), p), st) || !S_ISREG(st.st_mode) || (st.st_mode & 0111) != 0) continue;
    out.push_back(Finding::warning(p +
                                   " is not executable. The tarball preserves file modes, so every install ships "
                                   "it un-runnable (Permission denied). Fix: chmod +x " +
                                   p));
  }
  return out;
}

// For each hero path or screenshot from hero_asset_paths that exists on disk, warns when no string
// entry of files[] matches it as a glob. Missing hero files are left to the hero presence check,
// and a files array with no string entries matches nothing, so every existing hero is reported.
Findings group_hero_not_in_files(Context& c) {
  const Json* files = c.field("files");
  const Json* hero = c.field("hero");
  if (!files || !files->is_array() || !hero || !hero->is_object()) return {};
  auto paths = tarball::hero_asset_paths(*hero, {"path", "screenshot"});
  if (paths.empty()) return {};
  std::vector<std::shared_ptr<const re2::RE2>> patterns;
  for (const auto& e : *files)
    if (e.is_string()) patterns.push_back(tarball::glob_to_re(e.get<std::string>()));
  Findings out;
  for (const auto& p : paths) {
    struct stat st {};
    if (!stat_following(under(c.dir(), p), st)) continue;
    // FullMatch requires the converted glob to cover the entire relative path, not just part of
    // it.
    bool matched =
        std::any_of(patterns.begin(), patterns.end(), [&](const auto& re) { return RE2::FullMatch(p, *re); });
    if (matched) continue;
    out.push_back(Finding::warning(
        "HERO_NOT_IN_FILES: hero \"" + p +
        "\" is declared but the files[] allowlist does not match it, so the tarball ships without it (dropped before "
        "the media policy even sees it, excluded_media stays empty). A NEW page's first publish then fails "
        "PICTAVO_REQUIRED with no hero at all. Add \"" +
        p + "\" or its folder glob to files[]."));
  }
  return out;
}

}  // namespace core::lint
