#include "core/paths.hpp"

#include <system_error>

#include "util/text.hpp"

namespace core::paths {

namespace fs = std::filesystem;

std::string_view without_dot_slash(std::string_view path) {
  while (path.substr(0, 2) == "./") path.remove_prefix(2);
  return path;
}

bool escapes(std::string_view path) {
  path = without_dot_slash(path);
  if (path.empty()) return false;
  if (path.find('\0') != std::string_view::npos) return true;
  if (path[0] == '/' || path[0] == '~') return true;
  for (const auto& piece : util::split(path, '/'))
    if (piece == "..") return true;
  return false;
}

std::vector<std::string> named_pieces(std::string_view path) {
  std::vector<std::string> pieces;
  for (auto& piece : util::split(path, '/'))
    if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
  return pieces;
}

std::optional<std::vector<std::string>> pieces_inside(std::string_view path) {
  if (escapes(path)) return std::nullopt;
  auto pieces = named_pieces(path);
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

fs::path join(const fs::path& root, const std::vector<std::string>& pieces) {
  fs::path out = root;
  for (const auto& piece : pieces) out /= piece;
  return out;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // An empty root joined with pieces gives paths below the current folder.
  fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, ec);
  if (ec) return {};
  fs::path out = fs::weakly_canonical(absolute, ec);
  return ec ? fs::path() : out;
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last piece of a trailing "/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool resolves_inside(const fs::path& root, const fs::path& path) {
  fs::path r = resolved(root);
  fs::path p = resolved(path);
  return !r.empty() && !p.empty() && lies_within(p, r);
}

}  // namespace core::paths
