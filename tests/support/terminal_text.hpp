#pragma once
// Registry text that tries to act on a terminal, the form a person sees it
// in, and checks that output carries no such byte.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace testsupport {

/// Clears the screen, retitles the terminal, colours with an 8-bit CSI and
/// overwrites its own line.
inline const std::string k_hostile_text = "gone\x1b[2J\x1b]0;pwned\x07 \xC2\x9B"
                                          "31mred\x7F\rforged";
/// `k_hostile_text` as human output shows it, in a hint line or inside the
/// printed data alike.
inline const std::string k_hostile_shown = R"(gone\u001b[2J\u001b]0;pwned\u0007 \u009b31mred\u007f\rforged)";
/// Text without controls to escape: multi-byte UTF-8, a tab, a newline, a
/// backslash sequence and a no-break space are printed as they are.
inline const std::string k_clean_text = "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\xA6\tcolumn\nnext \\u001b \xC2\xA0"
                                        "end";

/// The offset of the first byte that could act on a terminal: a C0 control
/// other than newline and tab, DEL, or a C1 control (C2 80..C2 9F).
inline std::optional<std::size_t> first_raw_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return i;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return i;
  }
  return std::nullopt;
}

/// How many times `piece` occurs in `text`, not overlapping.
inline std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

/// True when some string inside `value` (keys excluded) contains `text`.
inline bool holds_text(const Json& value, const std::string& text) {
  if (value.is_string()) return value.get_ref<const std::string&>().find(text) != std::string::npos;
  if (value.is_structured())
    for (const auto& v : value)
      if (holds_text(v, text)) return true;
  return false;
}

}  // namespace testsupport
