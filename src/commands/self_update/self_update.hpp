#pragma once
// The `self-update` verb: replaces the running executable by the newest
// binary the registry publishes for linux-x64 on the program's own page.
#include <filesystem>
#include <optional>
#include <string>

#include "client/rezo_client.hpp"
#include "util/json.hpp"

namespace commands::self_update {

/// The program's own page on the registry.
inline constexpr const char* OWN_PAGE = "vorn/vorn-wiki-cli";

/// Checks the registry for a newer build and swaps it in; prints the
/// outcome's envelope. Transport and file errors propagate.
void run(const client::RezoClient& client);

/// Prints the "unavailable" envelope with NOT_PUBLISHED_YET on stdout.
void not_published(const std::string& platform);

/// The greatest `version` text of the body's `releases` (the later of two
/// equal ones); nullopt when no release carries a text version.
std::optional<std::string> newest_version(const Json& releases_body);

/// Writes `bytes` fully to a unique temporary sibling (util::AtomicFile),
/// mode 0755, and renames it over `exe`. On any failure the temporary is
/// removed and `exe` is left untouched. Errors: context "writing {exe}"
/// (create, permissions, write), context "replacing {exe}" (rename).
void replace_executable(const std::filesystem::path& exe, const std::string& bytes);

}  // namespace commands::self_update
