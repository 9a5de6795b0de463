#pragma once
// Small helpers the lint checks and the package verbs share: display
// titles, the licence axis against the page's source visibility, the hero
// image and the SKILL.md files of a package.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lint/finding.hpp"
#include "core/manifest.hpp"
#include "util/json.hpp"

namespace core::lint {

enum class LicenseTag { Open, Closed, None };

/// "my-usb_tool" gives "My USB Tool": split at '-', '_' and ' ', empty
/// pieces dropped, words from humanize_token joined by single blanks.
std::string humanize_title(std::string_view slug);

/// One title word: known initialisms and names from a fixed table (ui, api,
/// kicad, lbr...), otherwise the lower-cased token with its first character
/// upper-cased (full Unicode mappings).
std::string humanize_token(std::string_view token);

/// The licence axis from the manifest's `tags`: closed wins over open.
LicenseTag license_tag(const manifest::Manifest& manifest);

/// Zero or one LICENSE_VISIBILITY_MISMATCH warning comparing the licence
/// axis with the page record's source visibility.
Findings license_visibility_finding(const manifest::Manifest& manifest, const Json& page);

/// The first image named like a hero (.png/.jpg/.jpeg/.webp holding "hero",
/// any case) in docs/, screenshots/ or the package folder, in that order and
/// in listing order; returned lower-cased ("docs/hero.png").
std::optional<std::string> find_hero_image(const std::filesystem::path& dir);

/// The entry names of `dir` in listing order, without "." and "..";
/// nullopt when it cannot be opened.
std::optional<std::vector<std::string>> list_names(const std::filesystem::path& dir);

/// <dir>/SKILL.md when present, then <dir>/skills/<name>/SKILL.md for every
/// folder under skills/ that holds one, by name.
std::vector<std::filesystem::path> skill_md_files(const std::filesystem::path& dir);

}  // namespace core::lint
