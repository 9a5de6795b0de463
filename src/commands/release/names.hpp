#pragma once
// Platform and architecture names of release assets, and the owner-qualified
// reference the package routes need. Pure functions: refusals are
// util::Error values carrying one message.
#include <optional>
#include <string>
#include <string_view>

#include "commands/request.hpp"

namespace commands::release {

/// Folds an arch text (trimmed, lower-cased) to "x64", "arm64", "universal"
/// or "any"; refuses anything else.
std::string normalize_arch(std::string_view text);

struct PlatformArch {
  std::string platform;
  std::optional<std::string> arch;  // present when the text held a "-"
};

/// "<platform>[-<arch>]" to the canonical platform ("linux", "macos",
/// "windows", "any") and the canonical arch of the part after the first "-".
PlatformArch split_platform(std::string_view text);

/// A platform-only text to its canonical platform; refuses an arch part.
std::string normalize_platform(std::string_view text);

/// The reference as a path piece of the package routes, which need an owner:
/// a bare slug is refused with a message naming `release {word}`.
req::Ref pkg_seg_owned(const std::string& reference, const std::string& word);

}  // namespace commands::release
