#pragma once
// Full Unicode case mapping for the few places that need it (titles,
// placeholder checks, licence tags). Ill-formed UTF-8 is replaced first.
#include <string>
#include <string_view>

namespace core::unicode_case {

/// Lower-cases every character with its full mapping (İ becomes two
/// characters; a word-final Σ becomes ς).
std::string to_lower(std::string_view text);

/// Upper-cases only the first character (its full mapping may be several
/// characters, ß becomes SS) and keeps the rest unchanged.
std::string upper_first(std::string_view text);

}  // namespace core::unicode_case
