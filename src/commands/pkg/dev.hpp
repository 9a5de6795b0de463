#pragma once
// Linking a package to a local checkout, and undoing it. Neither talks to
// the registry nor takes the install lock.
#include <filesystem>
#include <optional>
#include <string>

namespace commands::pkg::dev {

/// Points the package's module directory at the checkout (`path`, default
/// the current directory) with a symbolic link and records it as linked in
/// .installed.json; emits {linked, path, target}. Throws util::Error.
void link(const std::string& reference, const std::optional<std::string>& path);

/// Removes the package's symbolic link and its linked record; emits
/// {unlinked, removed_link}. Throws "{name} is not linked" when there was
/// neither.
void unlink(const std::string& reference);

/// Creates `link` as a symbolic link to `target`; throws util::Error with
/// the context "symlinking {link} -> {target}".
void symlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace commands::pkg::dev
