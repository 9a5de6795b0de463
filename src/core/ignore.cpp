/*
 * Turns gitignore-style lines into RE2 expressions and tests relative paths against them.
 * translate_line strips each line, reads the '!', trailing '/' and leading '/' markers, and
 * rewrites the wildcards. parse_rules compiles each translated line and drops any that RE2
 * rejects. load_rules puts the .gitignore rules before the .vornignore rules. is_ignored applies
 * the rules in that order.
 */
#include "core/ignore.hpp"

#include <re2/re2.h>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace core::ignore {

namespace {

// Patterns are kept as written. RE2 has no Unicode classes behind \w \s \d
// \b (they are ASCII-only); none of the translated or fixed patterns here
// depend on them.
RE2::Options quiet_options() {
  RE2::Options o;
  // RE2 logging is turned off because parse_rules drops bad lines silently.
  o.set_log_errors(false);
  return o;
}

// Removes trailing Unicode white space; leading white space stays.
std::string rstrip(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    if (!util::trim_unicode(line.substr(start, end - start)).empty()) break;
    end = start;
  }
  return std::string(line.substr(0, end));
}

}  // namespace

std::optional<Translated> translate_line(std::string_view raw) {
  std::string line = rstrip(raw);
  // Leading white space is kept, so " #x" is a pattern and not a comment.
  if (line.empty() || line[0] == '#') return std::nullopt;
  Translated t;
  if (line[0] == '!') {
    t.negate = true;
    line.erase(0, 1);
    if (line.empty()) return std::nullopt;
  }
  // Markers are removed in a fixed order ('!', trailing '/', leading '/'); e.g. "!/" leaves "/",
  // which empties after the trailing '/' is removed.
  if (line.back() == '/') {
    t.dir_only = true;
    line.pop_back();
    if (line.empty()) return std::nullopt;
  }
  bool anchored = false;
  if (line[0] == '/') {
    anchored = true;
    line.erase(0, 1);
    if (line.empty()) return std::nullopt;
  }
  bool has_slash = line.find('/') != std::string::npos;
  std::string body;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '*' && i + 1 < line.size() && line[i + 1] == '*') {
      body += ".*";
      ++i;
      if (i + 1 < line.size() && line[i + 1] == '/') ++i;
    } else if (c == '*') {
      body += "[^/]*";
    } else if (c == '?') {
      body += "[^/]";
    } else if (std::string_view("\\^$.|+()[]{}").find(c) != std::string_view::npos) {
      body += '\\';
      body += c;
    } else {
      body += c;
    }
  }
  // The trailing "($|/)" lets a match on a directory cover the paths below it; e.g. "*.o" matches
  // both "x.o" and "build/x.o/inner".
  t.expression = std::string(anchored || has_slash ? "^" : "(^|/)") + body + "($|/)";
  return t;
}

std::vector<Rule> parse_rules(std::string_view text) {
  std::vector<Rule> rules;
  static const RE2::Options opts = quiet_options();
  for (const auto& line : util::split(text, '\n')) {
    auto t = translate_line(line);
    if (!t) continue;
    auto re = std::make_shared<const RE2>(t->expression, opts);
    if (!re->ok()) continue;
    rules.push_back(Rule{std::move(re), t->negate, t->dir_only});
  }
  return rules;
}

std::vector<Rule> load_rules(const std::filesystem::path& dir) {
  std::vector<Rule> rules;
  for (const char* name : {".gitignore", ".vornignore"}) {
    auto text = util::try_inspect_text(dir / name);
    if (!text) continue;
    auto more = parse_rules(*text);
    rules.insert(rules.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return rules;
}

bool is_protected_name(std::string_view name) {
  static const RE2 readme(R"((?i)^readme(\.(public|private))?\.(md|html)$)");
  return name == "README.md" || name == "package.json" || name == "LICENSE" ||
         RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), readme);
}

bool is_ignored(const std::vector<Rule>& rules, std::string_view rel, bool is_dir) {
  if (rules.empty()) return false;
  if (rel.find('/') == std::string_view::npos && is_protected_name(rel)) return false;
  bool ignored = false;
  re2::StringPiece text(rel.data(), rel.size());
  for (const Rule& r : rules) {
    if (r.dir_only && !is_dir) continue;
    // Every rule is tried, so the last matching rule decides; a matching negated rule sets the
    // verdict back to false.
    if (RE2::PartialMatch(text, *r.regex)) ignored = !r.negate;
  }
  return ignored;
}

}  // namespace core::ignore
