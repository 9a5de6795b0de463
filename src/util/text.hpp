#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

/// True when `s` is well-formed UTF-8.
bool is_utf8(std::string_view s);

/// `s` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view s);

/// The one strict UTF-8 decoder: the code point at `s[i]`, moving `i` past
/// it. An ill-formed byte (overlong forms, surrogates and values above
/// U+10FFFF included) gives U+FFFD and moves one byte.
char32_t next_code_point(std::string_view s, std::size_t& i);

/// One range of code points, both ends included.
struct CodeRange {
  char32_t first;
  char32_t last;
};

/// Unicode's White_Space property: the one list every reader of white
/// space uses (trimming, alias words, the lint's patterns).
inline constexpr CodeRange k_unicode_space[] = {
    {0x09, 0x0D},     {0x20, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},     {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

/// True for a character of `k_unicode_space`.
bool is_unicode_space(char32_t c);

/// The value of an environment variable when set to valid UTF-8 (even
/// empty); unset or not UTF-8 gives nullopt.
std::optional<std::string> env_text(const char* name);

/// True when the variable is exactly one of `accepted`.
bool env_is(const char* name, std::initializer_list<std::string_view> accepted);

/// Trims Unicode white space from both ends.
std::string trim_unicode(std::string_view s);

/// Trims ASCII white space from both ends.
std::string trim(std::string_view s);

/// ASCII lower-case copy.
std::string to_lower(std::string_view s);

/// ASCII upper-case copy.
std::string to_upper(std::string_view s);

/// Splits on one separator character, keeping empty pieces.
std::vector<std::string> split(std::string_view s, char sep);

/// Joins with a separator.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

/// Number of Unicode code points (ill-formed bytes count one each).
std::size_t char_count(std::string_view s);

/// The first `n` code points of `s`.
std::string take_chars(std::string_view s, std::size_t n);

}  // namespace util
