#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/admin/admin.hpp"
#include "util/error.hpp"

namespace commands::admin {

namespace {

// from_chars takes a leading "-" but not "+"; one "+" is dropped here,
// and a sign after it is refused.
std::string_view without_plus(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {};
  }
  return text;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::int64_t> parse_integer(const std::string& text) {
  std::string_view v = without_plus(text);
  std::string_view digits = !v.empty() && v.front() == '-' ? v.substr(1) : v;
  if (!all_digits(digits)) return std::nullopt;
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<double> parse_finite(const std::string& text) {
  std::string_view v = without_plus(text);
  if (v.empty()) return std::nullopt;
  double out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
  if (end != v.data() + v.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses both ends of the range alike; strtod (the process
    // keeps the C locale) tells them apart: too small rounds to a signed
    // zero, too large to an infinity.
    out = std::strtod(std::string(v).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

Json parse_weights(const std::vector<std::string>& entries) {
  Json weights = Json::object();
  for (const auto& entry : entries) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) throw util::Error("--set expects key=value, got '" + entry + "'");
    std::string name = entry.substr(0, eq);
    std::string value = entry.substr(eq + 1);
    if (auto integer = parse_integer(value)) {
      weights[name] = *integer;
    } else if (auto real = parse_finite(value)) {
      weights[name] = *real;
    } else {
      // Infinities and not-a-number included: JSON would carry them as null.
      throw util::Error("weight '" + name + "' must be a number, got '" + value + "'");
    }
  }
  return weights;
}

}  // namespace commands::admin
