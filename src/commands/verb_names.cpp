#include "commands/verb_names.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>

#include "commands/verbs.hpp"

namespace commands {
namespace {

constexpr auto k_texts = std::apply([](const auto&... verb) { return std::array{verb.text...}; }, k_verbs);

// Each group's places on the help screens are 0, 1, 2 ... once each, so the
// help tree can put every row at its place without a gap.
constexpr bool places_fill_their_groups() {
  for (Shown group : {Shown::pillar, Shown::meta}) {
    std::size_t count = 0;
    for (const auto& t : k_texts) count += t.shown.group == group;
    for (std::size_t place = 0; place < count; ++place) {
      std::size_t found = 0;
      for (const auto& t : k_texts) found += t.shown.group == group && t.shown.at == static_cast<int>(place);
      if (found != 1) return false;
    }
  }
  return true;
}
static_assert(places_fill_their_groups(), "a help place is repeated or skipped within its group");

// A word reaches one verb only.
constexpr bool words_are_unique() {
  for (std::size_t i = 0; i < k_texts.size(); ++i) {
    for (std::size_t j = 0; j < k_texts.size(); ++j) {
      const auto& a = k_texts[i];
      if (i != j && (k_texts[j].named(a.name) || (!a.alias.empty() && k_texts[j].named(a.alias)))) return false;
    }
  }
  return true;
}
static_assert(words_are_unique(), "two verbs share a word");

}  // namespace

std::span<const VerbText> verb_texts() {
  return k_texts;
}

bool is_verb(std::string_view word) {
  return std::ranges::any_of(k_texts, [word](const VerbText& t) { return t.named(word); });
}

}  // namespace commands
