#include "help/help.hpp"

#include <algorithm>
#include <cstdint>

#include "commands/verb_names.hpp"
#include "help/render.hpp"
#include "util/text.hpp"

namespace help {
namespace {

// What the edit distance compares: the code points of `s`, where a byte
// that does not start a well-formed sequence counts as one character.
std::vector<std::uint32_t> edit_units(std::string_view s) {
  std::vector<std::uint32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    char32_t cp = util::next_code_point(s, i);
    // A real U+FFFD takes three bytes; a one-byte U+FFFD is an ill-formed
    // byte, kept apart from every character and from other such bytes.
    out.push_back(cp == 0xFFFD && i == at + 1 ? 0x110000u + static_cast<unsigned char>(s[at]) : cp);
  }
  return out;
}

bool contains(const std::vector<std::string>& names, std::string_view word) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

}  // namespace

const std::vector<std::string>& pillar_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& p : model::pillars()) out.emplace_back(p.name);
    return out;
  }();
  return names;
}

const std::vector<std::string>& meta_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& v : model::meta().verbs) out.emplace_back(v.name);
    return out;
  }();
  return names;
}

std::size_t levenshtein(std::string_view a, std::string_view b) {
  const auto x = edit_units(a);
  const auto y = edit_units(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[y.size()];
}

std::optional<std::string> suggest(std::string_view word) {
  std::vector<std::string> candidates = pillar_names();
  candidates.insert(candidates.end(), meta_names().begin(), meta_names().end());
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const auto& c : candidates) {
    std::size_t d = levenshtein(word, c);
    if (!best || d < best_distance) {
      best = &c;
      best_distance = d;
    }
  }
  if (!best) return std::nullopt;
  std::size_t half = best->size() / 2;  // candidate names are ASCII
  std::size_t threshold = half >= 3 ? half : 2;
  if (best_distance > threshold) return std::nullopt;
  return *best;
}

std::pair<bool, int> maybe_handle(const std::vector<std::string>& args) {
  bool help_flag = false;
  bool all = false;
  bool json = false;
  std::vector<std::string_view> words;
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") help_flag = true;
    if (a == "--all") all = true;
    if (a == "--json") json = true;
    // Option values cannot be told from words here; the parser sorts them out.
    if (a.empty() || a[0] != '-') words.push_back(a);
  }

  if (words.empty()) {
    if (!args.empty() && !help_flag) return {false, 0};
    render::root(all, json);
    return {true, 0};
  }

  const std::string_view first = words[0];
  if (first == "help") {
    if (words.size() >= 2 && contains(pillar_names(), words[1]))
      render::pillar(words[1], json);
    else
      render::root(all, json);
    return {true, 0};
  }
  if (contains(pillar_names(), first)) {
    if (words.size() > 1) return {false, 0};
    render::pillar(first, json);
    return {true, 0};
  }
  if (contains(meta_names(), first)) return {false, 0};
  // A pillar's hidden alias ("discussion") shows the pillar's screen too.
  for (const auto& t : commands::verb_texts()) {
    if (t.alias.empty() || t.alias != first || t.shown.group != commands::Shown::pillar) continue;
    if (words.size() > 1) return {false, 0};
    render::pillar(t.name, json);
    return {true, 0};
  }

  render::unknown_command(first, suggest(first), json);
  return {true, 2};
}

}  // namespace help
