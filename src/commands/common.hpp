#pragma once
// Reference, path-segment, spec and query helpers. Requests and their
// endings are in "commands/request.hpp".
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace commands::common {

struct SlugSpec {
  std::string slug;
  std::string version;
};

struct Ref {
  std::optional<std::string> owner;
  std::string slug;
};

/// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ (upper-case hex).
std::string percent_encode(const std::string& text);

/// One path segment from a user's text: percent_encode, except that a
/// whole "." or ".." is written as %2E / %2E%2E so that it can never be
/// resolved as a dot segment and move the request to another route.
std::string path_segment(const std::string& text);

/// Splits at the first "/": owner before (may be empty), slug after.
Ref split_ref(const std::string& reference);

/// "owner/slug" with both pieces encoded, or the encoded bare slug.
std::string pkg_path_segment(const std::string& reference);

/// Splits at the last "@" past position 0; version "latest" when none.
SlugSpec parse_slug_spec(const std::string& spec);

/// The registry's full-text search target, shared by `discover search`
/// and `pkg search`: q, type, sort and limit in that order, absent ones left out.
std::string search_target(const std::string& query, const std::optional<std::string>& type,
                          const std::optional<std::string>& sort, const std::optional<std::uint64_t>& limit);

}  // namespace commands::common
