/*
 * Turns user-typed platform and arch words into the registry's canonical names by trimming them,
 * lower-casing them and matching them against fixed tables. It also checks that a reference
 * carries an owner before the reference is used on the package routes. Every refusal throws
 * util::Error.
 */
#include "commands/release/names.hpp"

#include <array>

#include "commands/common.hpp"
#include "core/unicode_case.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace commands::release {

namespace {

// Unicode-aware trim and lower-case, so " X86_64" folds to "x86_64".
std::string fold(std::string_view text) {
  return core::unicode_case::to_lower(util::trim_unicode(text));
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string normalize_arch(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> k_arches = {{
      {"x64", "x64"},
      {"amd64", "x64"},
      {"x86_64", "x64"},
      {"x86-64", "x64"},
      {"arm64", "arm64"},
      {"aarch64", "arm64"},
      {"universal", "universal"},
      {"any", "any"},
  }};
  std::string folded = fold(text);
  for (const auto& [accepted, canonical] : k_arches)
    if (folded == accepted) return std::string(canonical);
  // Example: "AMD64" folds to "amd64" and returns "x64"; "i386" matches no entry and throws, and
  // the message quotes the folded text.
  throw util::Error("invalid arch '" + folded + "': use x64 | arm64 | universal | any");
}

PlatformArch split_platform(std::string_view text) {
  std::string folded = fold(text);
  auto dash = folded.find('-');
  // When there is no dash, npos makes substr keep the whole folded text as head.
  std::string head = folded.substr(0, dash);

  // Tested in this order; only "any" must match whole.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> k_prefixes = {{
      {"linux", "linux"},
      {"macos", "macos"},
      {"darwin", "macos"},
      {"mac", "macos"},
      {"osx", "macos"},
      {"win", "windows"},
  }};
  std::optional<std::string> platform;
  // "any" must match exactly, while each table entry matches any head that begins with it, so
  // "win32" gives windows and "darwin" gives macos.
  if (head == "any") platform = "any";
  for (const auto& [prefix, canonical] : k_prefixes)
    if (!platform && starts_with(head, prefix)) platform = std::string(canonical);
  if (!platform) throw util::Error("invalid platform '" + std::string(text) + "': use any | windows | macos | linux");

  PlatformArch out{*platform, std::nullopt};
  // Everything after the first dash is the arch: "Linux-AARCH64" gives linux with arch arm64, and
  // a bad arch part throws from normalize_arch.
  if (dash != std::string::npos) out.arch = normalize_arch(std::string_view(folded).substr(dash + 1));
  return out;
}

std::string normalize_platform(std::string_view text) {
  auto split = split_platform(text);
  if (split.arch)
    throw util::Error("'" + std::string(text) + "' names an arch (" + *split.arch +
                      ") but this flag sets only the platform axis: pass --platform " + split.platform +
                      " and set the arch separately");
  return split.platform;
}

req::Ref pkg_seg_owned(const std::string& reference, const std::string& word) {
  auto ref = common::split_ref(reference);
  // Only an owner-less reference is refused; otherwise the reference is passed on whole rather
  // than rebuilt from the split parts.
  if (!ref.owner)
    throw util::Error("`release " + word +
                      "` needs an owner-qualified reference (<owner>/<slug>), got the bare slug '" + ref.slug +
                      "'. Bare slugs misparse on the release routes and come back as a confusing \"not found\". "
                      "Find the owner with: vorn-wiki discover search -q " +
                      ref.slug);
  return req::Ref{reference};
}

}  // namespace commands::release
