#pragma once
// The project manifest: package.json, or else page.json, held whole in file
// order, with the local checks that must pass before lint, pack or publish.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace core::manifest {

struct Manifest {
  std::string file_name;  // "package.json" or "page.json"
  Json json;              // the whole document; not necessarily an object

  /// Reads `dir`/package.json, else `dir`/page.json. Throws util::Error:
  /// "no package.json or page.json in {dir}. ..." when neither exists,
  /// context "reading {file}" on a read failure, "failed to parse {file}
  /// in {dir}" when the text is not JSON.
  static Manifest read_from(const std::filesystem::path& dir);

  /// Top-level `slug` when it is a text.
  std::optional<std::string> slug() const;
  /// Top-level `version` when it is a text.
  std::optional<std::string> version() const;
  /// Any top-level member when it is a text.
  std::optional<std::string> str_field(const std::string& key) const;
  /// Sets a top-level text member in place (or appends it); does nothing
  /// when the document is not an object.
  void set_str(const std::string& key, const std::string& value);
  /// Compact JSON, keys in document order.
  std::string to_json_string() const;
};

/// The local problems of a manifest in `dir`, in their fixed order; empty
/// when it passes. Never fails and never writes.
std::vector<std::string> validate_local(const Manifest& manifest, const std::filesystem::path& dir);

}  // namespace core::manifest
