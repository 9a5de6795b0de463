#pragma once
// One pre-publish lint result.
#include <cstdint>
#include <string>
#include <vector>

namespace core::lint {

enum class Severity : std::uint8_t { Blocking = 0, Warning = 1 };

struct Finding {
  std::string message;        // complete and ready to print; a code, when any, leads it ("CODE: ...")
  std::uint8_t severity = 0;  // lowest bit set: a warning; clear: blocking

  static Finding blocking(std::string message) { return {std::move(message), 0}; }
  static Finding warning(std::string message) { return {std::move(message), 1}; }
  bool is_warning() const { return (severity & 1) != 0; }
};

using Findings = std::vector<Finding>;

}  // namespace core::lint
