#include "core/unicode_case.hpp"

#include <algorithm>
#include <vector>

#include "util/text.hpp"

namespace core::unicode_case {

namespace {

// The mapping is held inline (at most 6 bytes of UTF-8 and a NUL): a
// pointer per entry would be a relocation for the loader at every start-up.
struct CaseMapping {
  char32_t cp;
  char to[8];
};

#include "core/unicode_case_data.inc"

template <std::size_t N> const char* find(const CaseMapping (&table)[N], char32_t cp) {
  auto it = std::lower_bound(std::begin(table), std::end(table), cp,
                             [](const CaseMapping& m, char32_t c) { return m.cp < c; });
  return (it != std::end(table) && it->cp == cp) ? it->to : nullptr;
}

// The code points of `s`; an ill-formed byte is U+FFFD, as in to_utf8_lossy.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(util::next_code_point(s, i));
  return out;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_cased(char32_t cp) {
  return find(k_lower, cp) || find(k_upper, cp);
}

}  // namespace

std::string to_lower(std::string_view text) {
  auto cps = code_points(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    if (cp == 0x3A3) {
      // Capital sigma ends a word as the final form: after a cased letter
      // and not before one.
      bool after = i > 0 && is_cased(cps[i - 1]);
      bool before = i + 1 < cps.size() && is_cased(cps[i + 1]);
      out += (after && !before) ? "\xCF\x82" : "\xCF\x83";
      continue;
    }
    if (const char* m = find(k_lower, cp))
      out += m;
    else
      encode(cp, out);
  }
  return out;
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return std::string();
  std::size_t rest = 0;
  char32_t first = util::next_code_point(text, rest);
  std::string out;
  if (const char* m = find(k_upper, first))
    out += m;
  else
    encode(first, out);
  out += util::to_utf8_lossy(text.substr(rest));
  return out;
}

}  // namespace core::unicode_case
