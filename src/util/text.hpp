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
