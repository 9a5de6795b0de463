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

// Decodes well-formed UTF-8 (callers replace ill-formed input first).
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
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

} // namespace

std::string to_lower(std::string_view text) {
  std::string valid = util::to_utf8_lossy(text);
  auto cps = decode(valid);
  std::string out;
  out.reserve(valid.size());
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
  std::string valid = util::to_utf8_lossy(text);
  if (valid.empty())
    return valid;
  auto cps = decode(valid);
  std::string out;
  if (const char* m = find(k_upper, cps[0]))
    out += m;
  else
    encode(cps[0], out);
  std::string first;
  encode(cps[0], first);
  out += valid.substr(first.size());
  return out;
}

} // namespace core::unicode_case
