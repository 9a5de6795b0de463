// README, SKILL.md, files-entry, install-script, tag and prompt-injection groups.
#include <re2/re2.h>
#include <sys/stat.h>

#include "core/lint/context.hpp"
#include "core/lint/frontmatter.hpp"
#include "core/lint/patterns.hpp"
#include "core/lint/text_helpers.hpp"
#include "core/unicode_case.hpp"
#include "util/text.hpp"

namespace core::lint {

namespace fs = std::filesystem;

namespace {

// Lowers both sides through util::to_lower and compares the results, so "ReadMe.MD" equals
// "readme.md".
bool iequals_ascii(std::string_view a, std::string_view b) {
  return util::to_lower(a) == util::to_lower(b);
}

// Counts non-overlapping occurrences: after each hit the search resumes past the whole match, so
// "aaaa" holds "aa" twice, not three times.
std::size_t count_occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

// A manifest-supplied relative path stays below the package directory even
// when it is written absolute.
fs::path under(const fs::path& dir, const std::string& rel) {
  // Joins by plain string concatenation rather than fs::path's operator/, which would discard
  // `dir` for an absolute right side; "pkg" with "/a/b" gives "pkg//a/b", which resolves as
  // pkg/a/b.
  return fs::path(dir.string() + "/" + rel);
}

// Picks the README from the root listing, then checks it for emptiness, length and, for apps and
// skills, an inline image.
Findings group_readme(Context& c) {
  static const RE2 k_readme_name(R"((?i)^readme(\.(public|private))?\.(md|html)$)");
  static const RE2 k_screenshot(R"(!\[[^\]]*\]\([^)]+\))");
  Findings out;
  std::vector<std::string> kept;
  // Keeps every root name the pattern accepts regardless of case, such as "README.md",
  // "readme.public.html" or "Readme.private.md"; an unlistable directory keeps nothing and so
  // yields the blocking finding below.
  if (const auto& names = c.listing())
    for (const auto& name : *names)
      if (RE2::FullMatch(name, k_readme_name)) kept.push_back(name);
  const std::string* readme = nullptr;
  bool private_variant = false;
  for (const auto& name : kept) {
    // The first name in listing order equal to readme.md ignoring case is the one read, with the
    // casing it has on disk.
    if (!readme && iequals_ascii(name, "readme.md")) readme = &name;
    if (unicode_case::to_lower(name).find(".private.") != std::string::npos) private_variant = true;
  }
  // Without a readme.md only the blocking finding is returned, so the private-variant warning is
  // not reached.
  if (!readme)
    return {Finding::blocking("README.md is required to publish: add one describing the package. It renders under any "
                              "readme.html and is what search indexing and non-HTML contexts read.")};
  if (private_variant)
    out.push_back(Finding::warning("A readme.private.* only renders for authorized viewers (owner/org members), like "
                                   "private source. The public Overview shows the public/bare readme."));
  // A README that cannot be read or is not UTF-8 becomes an empty text and so falls into the
  // empty-README blocking finding.
  const std::string text = c.root_text(*readme).value_or("");
  const std::string trimmed = util::trim_unicode(text);
  if (trimmed.empty()) {
    out.push_back(Finding::blocking("README.md is empty: it must describe the package to publish."));
    return out;
  }
  // Counts characters of the trimmed text, not bytes: a README of 150 characters warns "only 150
  // chars".
  if (std::size_t chars = util::char_count(trimmed); chars < 200)
    out.push_back(Finding::warning("README.md is only " + std::to_string(chars) +
                                   " chars; aim for at least 200 with a real description and examples."));
  // Matches markdown image syntax, a bracketed alt text followed by a parenthesised target,
  // anywhere in the untrimmed text.
  if ((c.type_is("app") || c.type_is("skill")) && !RE2::PartialMatch(text, k_screenshot))
    out.push_back(
        Finding::warning("README.md has no inline screenshots. Visual context dramatically improves discoverability."));
  return out;
}

// Checks only literal `files` entries: non-strings and entries with * or ? are skipped, since
// globs need not name one path.
Findings group_files_entries(Context& c) {
  const Json* files = c.field("files");
  if (!files || !files->is_array()) return {};
  Findings out;
  for (const auto& entry : *files) {
    if (!entry.is_string()) continue;
    const std::string written = entry.get<std::string>();
    if (written.find_first_of("*?") != std::string::npos) continue;
    std::string bare = written;
    while (!bare.empty() && bare.back() == '/') bare.pop_back();
    // stat follows symlinks, so a link to a directory is reported as a directory; an existing
    // regular file yields no finding.
    struct stat st {};
    if (::stat(under(c.dir(), bare).c_str(), &st) != 0)
      out.push_back(Finding::warning("files entry \"" + written +
                                     "\" matches nothing on disk, so it will be silently omitted from the tarball."));
    else if (S_ISDIR(st.st_mode))
      out.push_back(Finding::blocking(
          "files entry \"" + written +
          "\" is a directory, but the 'files' allowlist is glob-based: a bare directory name matches none of its "
          "contents and would ship an empty/partial tarball. Use \"" +
          bare + "/**\"."));
  }
  return out;
}

// Only app and skill packages are checked; each SKILL.md gets at most one finding, the first
// failing check in order.
Findings group_skill_frontmatter(Context& c) {
  if (!c.type_is("app") && !c.type_is("skill")) return {};
  auto files = skill_md_files(c.dir());
  if (files.empty())
    return {Finding::blocking(std::string(c.type_is("app") ? "app" : "skill") +
                              " packages must include a SKILL.md (agent definition) at the package root or "
                              "skills/<slug>/SKILL.md.")};
  Findings out;
  for (const auto& file : files) {
    const std::string label = file.lexically_relative(c.dir()).generic_string();
    // The root SKILL.md goes through the context's cache; nested ones are read directly each time.
    // Unreadable text becomes empty and fails the "---" check below.
    const std::string text = label == "SKILL.md" ? c.root_text("SKILL.md").value_or("") : read_text(file).value_or("");
    if (text.size() < 3 || text.compare(0, 3, "---") != 0) {
      out.push_back(Finding::blocking(
          label + ": must start with YAML frontmatter (--- name: ... description: ... ---) before the markdown body."));
      continue;
    }
    auto report = analyze_frontmatter(text);
    // The opening "---" was already confirmed, so an absent report here can only mean no line feed
    // followed by "---" closes the body.
    if (!report) {
      out.push_back(Finding::blocking(label + ": frontmatter not closed (missing terminating ---)."));
      continue;
    }
    // A name or description missing even after the tolerant fallback blocks; the finding names
    // whichever of the two is missing, or both.
    if (!report->name || !report->description) {
      const char* missing = !report->name && !report->description ? "name and description"
                            : !report->name                       ? "name"
                                                                  : "description";
      out.push_back(Finding::blocking(label + ": frontmatter would load as 0 bytes (" + missing +
                                      " not recoverable even by a tolerant parser). Make name and description "
                                      "non-empty."));
      continue;
    }
    // Reached only when both fields were recovered, so non-strict YAML here costs a warning, not a
    // block.
    if (!report->strict_yaml)
      out.push_back(Finding::warning(
          label + ": frontmatter is not strict-valid YAML (likely an unquoted value with a colon-space). It parses "
                  "via fallback, but strict readers can still 0-byte it. Run `vorn-wiki pkg lint --fix` to rewrite "
                  "the field as a block scalar without changing the text."));
  }
  return out;
}

// For skills, compares the first "version:" line of the root SKILL.md, quotes optional, with the
// manifest version: "version: '1.2.0'" captures 1.2.0. No such line means no finding.
Findings group_skill_version(Context& c) {
  static const auto k_version = compile_unicode(R"re((?m)^version:\s*['"]?([^'"\s]+)['"]?\s*$)re");
  if (!c.type_is("skill")) return {};
  const auto& text = c.root_text("SKILL.md");
  std::string skill_version;
  if (!text || !RE2::PartialMatch(*text, *k_version, &skill_version)) return {};
  auto version = c.manifest().version();
  // An absent manifest version never matches and prints as "?".
  if (version && *version == skill_version) return {};
  return {Finding::warning("SKILL.md version (" + skill_version + ") doesn't match package.json version (" +
                           version.value_or("?") + "). Bump them together.")};
}

// Bootstrap packages and bundled ones, by either the boolean `bundled` or `install_style`
// "bundled", are exempt.
Findings group_install_script(Context& c) {
  static const auto k_copy = compile_unicode(R"(\b(cp|install\s+-m|rsync)\b)");
  static const auto k_symlink = compile_unicode(R"(\bln\s+-s)");
  if (c.type_is("bootstrap")) return {};
  if (const Json* b = c.field("bundled"); b && b->is_boolean() && b->get<bool>()) return {};
  if (const Json* s = c.field("install_style"); s && s->is_string() && s->get<std::string>() == "bundled") return {};
  const auto& text = c.root_text("install.sh");
  if (!text) return {};
  const auto lines = util::split(*text, '\n');
  static constexpr const char* k_targets[] = {"/.local/bin/", "/usr/local/bin/", "/.claude/skills/", "/.vorn/skills/"};
  std::vector<std::string> records;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Lines whose trimmed text starts with # are shell comments and never count.
    if (util::trim_unicode(line).rfind('#', 0) == 0) continue;
    if (!RE2::PartialMatch(line, *k_copy)) continue;
    bool target = false;
    // A line is a candidate only when it both runs a copy command and names one of the standard
    // install directories.
    for (const char* t : k_targets) target = target || line.find(t) != std::string::npos;
    if (!target) continue;
    std::size_t lo = i >= 3 ? i - 3 : 0, hi = std::min(lines.size() - 1, i + 2);
    std::vector<std::string> window(lines.begin() + static_cast<std::ptrdiff_t>(lo),
                                    lines.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
    if (RE2::PartialMatch(util::join(window, "\n"), *k_symlink)) continue;
    // Line numbers are 1-based; all offending lines are gathered into one blocking finding.
    records.push_back("    install.sh:" + std::to_string(i + 1) + "  " + util::trim_unicode(line));
  }
  if (records.empty()) return {};
  return {Finding::blocking(
      "install.sh copies files into a standard install target without a symlink. The Vorn convention is to symlink "
      "(ln -sfn) install targets back into ~/project/vorn_modules/<slug>/ so edits propagate and reinstalls don't "
      "clobber. If this app ships a prebuilt binary or only wires hooks/config, set \"bundled\": true in package.json "
      "to opt out. Offending line(s):\n" +
      util::join(records, "\n"))};
}

// Each pattern that matches README.md or SKILL.md adds its own warning, so one file matching three
// patterns yields three warnings, README's first.
Findings group_prompt_injection(Context& c) {
  Findings out;
  for (const char* name : {"README.md", "SKILL.md"}) {
    const auto& text = c.root_text(name);
    if (!text) continue;
    for (const auto& p : injection_patterns())
      if (RE2::PartialMatch(*text, *p.regex))
        out.push_back(Finding::warning(std::string(name) + " contains prompt-injection-like text (\"" + p.name +
                                       "\"). AI tools treat package docs as untrusted; remove it or it will be "
                                       "flagged for review."));
  }
  return out;
}

Findings group_tags(Context& c) {
  if (c.type_is("bootstrap")) return {};
  // One non-blank string tag is enough; an absent, non-array, empty or all-blank `tags` field
  // blocks.
  if (const Json* tags = c.field("tags"); tags && tags->is_array())
    for (const auto& t : *tags)
      if (t.is_string() && !util::trim_unicode(t.get<std::string>()).empty()) return {};
  return {Finding::blocking("No tags set. Add a 'tags' array to package.json (e.g. [\"cli\", \"pcb\"]): apps, skills, "
                            "and components are unfindable in search without them.")};
}

Findings group_readme_images(Context& c) {
  if (c.type_is("component") || c.type_is("bootstrap")) return {};
  const auto& text = c.root_text("README.md");
  if (!text) return {};
  // Counts markdown "![" and HTML "<img" case-sensitively in the root file named exactly
  // README.md; fewer than two warns with the count.
  std::size_t n = count_occurrences(*text, "![") + count_occurrences(*text, "<img");
  if (n >= 2) return {};
  return {Finding::warning("README has only " + std::to_string(n) +
                           " inline image(s). Add 2+ screenshots of the tool in action (empty/loaded/error states), "
                           "sized to 760px.")};
}

Findings group_readme_video(Context& c) {
  // Case-insensitive: any video tag, video file extension, iframe or known video host name counts
  // as a video.
  static const RE2 k_video(R"((?i)<video|\.webm|\.mp4|youtube|vimeo|<iframe)");
  if (c.type_is("component") || c.type_is("bootstrap")) return {};
  const auto& text = c.root_text("README.md");
  if (!text || RE2::PartialMatch(*text, k_video)) return {};
  return {Finding::warning("README has no video. A walkthrough with voiceover and chapters dramatically improves a "
                           "listing; record one and embed it.")};
}

Findings group_hero_in_readme(Context& c) {
  // The manifest's hero.screenshot wins; find_hero_image is consulted only when that is absent.
  std::optional<std::string> hero = util::string_at(c.field("hero"), "screenshot");
  if (!hero) hero = find_hero_image(c.dir());
  if (!hero) return {};
  const auto& text = c.root_text("README.md");
  if (!text) return {};
  bool embedded = text->find(*hero) != std::string::npos;
  if (!embedded) {
    std::size_t slash = hero->rfind('/');
    std::string file = slash == std::string::npos ? *hero : hero->substr(slash + 1);
    // Falls back to the file name alone only when it contains "hero": "assets/hero.png" referenced
    // as "img/hero.png" still counts, while "shots/a.png" cited as "a.png" does not.
    embedded = unicode_case::to_lower(file).find("hero") != std::string::npos && text->find(file) != std::string::npos;
  }
  if (!embedded) return {};
  return {Finding::warning("HERO_IN_README: the hero image (" + *hero +
                           ") is embedded in README.md, but the page renders the hero above the README automatically. "
                           "Drop it from the body and use other screenshots.")};
}

}  // namespace core::lint
