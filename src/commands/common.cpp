/*
 * Builds request paths and queries from user text. percent_encode is the base encoder, and
 * path_segment adds dot-segment protection on top of it. pkg_path_segment applies path_segment to
 * each side of a reference after split_ref. parse_slug_spec splits a name@version spec, and
 * search_target assembles the search query through req::Query.
 */
#include "commands/common.hpp"

#include "commands/request.hpp"


namespace commands::common {

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Each byte is read as unsigned, so a space becomes "%20" and each byte of a multibyte character
  // is encoded separately.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string path_segment(const std::string& text) {
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return percent_encode(text);
}

Ref split_ref(const std::string& reference) {
  auto slash = reference.find('/');
  // Only the first slash splits, so "a/b/c" gives owner "a" and slug "b/c", whose slash is later
  // encoded.
  if (slash == std::string::npos) return Ref{std::nullopt, reference};
  return Ref{reference.substr(0, slash), reference.substr(slash + 1)};
}

std::string pkg_path_segment(const std::string& reference) {
  Ref r = split_ref(reference);
  if (r.owner) return path_segment(*r.owner) + "/" + path_segment(r.slug);
  return path_segment(r.slug);
}

SlugSpec parse_slug_spec(const std::string& spec) {
  auto at = spec.rfind('@');
  // "@scope" keeps its leading @ as part of the slug, "pkg@" gets "latest", and "a@b@1" gives slug
  // "a@b" with version "1".
  if (at == std::string::npos || at == 0) return SlugSpec{spec, "latest"};
  std::string version = spec.substr(at + 1);
  return SlugSpec{spec.substr(0, at), version.empty() ? "latest" : version};
}

std::string search_target(const std::string& query, const std::optional<std::string>& type,
                          const std::optional<std::string>& sort, const std::optional<std::uint64_t>& limit) {
  return "/api/search" + req::Query().add("q", query).add("type", type).add("sort", sort).add("limit", limit).str();
}

}  // namespace commands::common
