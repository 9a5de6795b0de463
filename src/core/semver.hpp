#pragma once
// Semantic versions as the registry and manifests write them: parsing,
// ordering, the small range language (exact, ~, ^) and bumps. Every
// operation takes text and parses it itself.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::semver {

/// A parsed version; build metadata is accepted and dropped.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::optional<std::string> pre;  // prerelease as written after '-', dots kept
};

/// The version in `text` (surrounding Unicode white space ignored), or
/// nullopt when it is not MAJOR.MINOR.PATCH[-pre][+build] or a number
/// overflows 64 bits.
std::optional<Version> parse(std::string_view text);

/// Orders a against b; when either text is not a version, compares the
/// texts byte-wise as passed.
std::strong_ordering cmp(std::string_view a, std::string_view b);

/// Orders two prerelease texts (without the leading '-') identifier by
/// identifier; numeric identifiers (empty included) by value.
std::strong_ordering cmp_prerelease(std::string_view x, std::string_view y);

enum class RangeResult { yes, no, undecided };

/// Whether `version` satisfies `range` ("", "latest", "*", "~x.y.z",
/// "^x.y.z" or an exact version). Unparsable texts give undecided.
RangeResult range_includes(std::string_view range, std::string_view version);

/// The version after bumping `current` by `kind` (patch, minor, major,
/// prepatch, preminor, premajor, prerelease, or an explicit version that is
/// returned unchanged). Throws util::Error for an invalid current version
/// or an unknown kind.
std::string bump(std::string_view current, std::string_view kind);

}  // namespace core::semver
