/*
 * UTF-8 and ASCII text helpers. utf8_seq_len is the single validity check behind decoding,
 * validation, lossy conversion, counting and truncation. Each of them treats an ill-formed byte as
 * one unit and moves past it, so a bad byte never hides the well-formed text that follows.
 */
#include "util/text.hpp"

#include <cstdlib>

namespace util {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when ill-formed.
std::size_t utf8_seq_len(std::string_view s, std::size_t i) {
  // Reads each byte as unsigned so the comparisons with 0x80 and above hold where char is signed.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // The allowed range for the second byte, narrowed for four lead bytes: E0 needs A0 or more
  // (rejects overlong forms), ED at most 9F (rejects surrogates), F0 at least 90 (overlong), and
  // F4 at most 8F (above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  // C0, C1 and F5 to FF fall through to the final else: they can start no well-formed sequence.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c == 0xE0) {
    n = 3;
    lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC)
    n = 3;
  else if (c == 0xED) {
    n = 3;
    hi = 0x9F;
  } else if (c >= 0xEE && c <= 0xEF)
    n = 3;
  else if (c == 0xF0) {
    n = 4;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3)
    n = 4;
  else if (c == 0xF4) {
    n = 4;
    hi = 0x8F;
  } else
    return 0;
  // A sequence cut off by the end of the string is ill-formed, so callers move one byte.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& i) {
  std::size_t n = utf8_seq_len(s, i);
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  // Keeps only the lead byte's payload bits, then adds six bits per continuation byte: C3 A9 gives
  // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = static_cast<unsigned char>(s[i]);
  if (n == 2)
    cp &= 0x1F;
  else if (n == 3)
    cp &= 0x0F;
  else if (n == 4)
    cp &= 0x07;
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

bool is_unicode_space(char32_t c) {
  for (const auto& r : k_unicode_space)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Each ill-formed byte becomes its own three-byte U+FFFD, so the output can be larger than the
// reserved size.
std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_seq_len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  // A value that is not UTF-8 is reported the same way as an unset one.
  if (!is_utf8(s)) return std::nullopt;
  return s;
}

bool env_is(const char* name, std::initializer_list<std::string_view> accepted) {
  const char* v = std::getenv(name);
  if (!v) return false;
  // Exact, case-sensitive comparison; a set but empty variable matches only an empty accepted
  // word.
  for (auto a : accepted)
    if (a == v) return true;
  return false;
}

std::string trim_unicode(std::string_view s) {
  // Work on code-point boundaries so multi-byte spaces are removed whole.
  std::size_t start = 0, end = s.size();
  while (start < end) {
    std::size_t next = start;
    if (!is_unicode_space(next_code_point(s, next))) break;
    start = next;
  }
  while (end > start) {
    // Steps back over continuation bytes to the lead byte of the last sequence, never before
    // start. For 61 E3 80 80 with end 4, b goes back to 1, U+3000 decodes with after 4, and end
    // becomes 1. after differing from end means those bytes were not exactly one sequence, so
    // trimming stops.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t after = b;
    if (!is_unicode_space(next_code_point(s, after)) || after != end) break;
    end = b;
  }
  return std::string(s.substr(start, end - start));
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  // The six ASCII white-space bytes only; multi-byte spaces are left for trim_unicode.
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (a < b && sp(s[a])) ++a;
  while (b > a && sp(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Running i up to s.size() emits the last piece: "a::b" gives a, empty, b, and "" gives one empty
// piece.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_seq_len(s, i);
    // An ill-formed byte counts as one code point, matching next_code_point's one-byte step.
    i += n ? n : 1;
    ++count;
  }
  return count;
}

std::string take_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Counts the same way as char_count, so the cut never splits a well-formed sequence.
  for (std::size_t k = 0; k < n && i < s.size(); ++k) {
    std::size_t len = utf8_seq_len(s, i);
    i += len ? len : 1;
  }
  return std::string(s.substr(0, i));
}

}  // namespace util
