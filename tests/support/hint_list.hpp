#pragma once
// Small helpers for tables of hint expectations.
#include <optional>
#include <string>
#include <vector>

#include "hints/hint.hpp"

namespace testsupport {

/// nullptr -> absent, else the text.
inline std::optional<std::string> opt(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

/// The codes of a hint list, in order.
inline std::vector<std::string> codes(const hints::Hints& list) {
  std::vector<std::string> out;
  for (const auto& h : list) out.push_back(h.code);
  return out;
}

}  // namespace testsupport
