#include "core/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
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

namespace {

using Resolution = Containment::Resolution;

// Links followed in a row before the path counts as a loop (the kernel's
// own limit).
constexpr int k_max_links = 40;

Resolution resolve_pieces(Resolution at, const fs::path& pieces, int links);

// `at`, already resolved, followed by one more piece: through it when it
// is a link on disk, by its text when it is not on disk (yet).
Resolution step(Resolution at, const fs::path& piece, int links) {
  if (at.path.empty() || piece.empty() || piece == ".") return at;
  if (piece == "..") {
    at.path = at.path.parent_path();
    return at;
  }
  fs::path next = at.path / piece;
  struct stat st {};
  if (::lstat(next.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return {};
    at.path = std::move(next);
    return at;
  }
  if (!S_ISLNK(st.st_mode)) {
    at.path = std::move(next);
    return at;
  }
  std::error_code ec;
  fs::path real = fs::canonical(next, ec);
  if (!ec) {
    at.path = std::move(real);
    return at;
  }
  if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return {};
  // A link to nothing is followed by its text, so one that points out of
  // the root is still seen leaving it.
  fs::path target = fs::read_symlink(next, ec);
  if (ec || links >= k_max_links) return {};
  if (at.dangling.empty()) at.dangling = next;
  return resolve_pieces(std::move(at), target, links + 1);
}

Resolution resolve_pieces(Resolution at, const fs::path& pieces, int links) {
  for (const auto& piece : pieces) {
    at = step(std::move(at), piece, links);
    if (at.path.empty()) break;
  }
  return at;
}

Resolution resolution_of(const fs::path& path) {
  std::error_code ec;
  // An empty root joined with pieces gives paths below the current folder.
  fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, ec);
  if (ec) return {};
  return resolve_pieces(Resolution{absolute.root_path(), {}}, absolute.relative_path(), 0);
}

bool resolution_inside(const Resolution& root, const Resolution& path) {
  return !root.path.empty() && !path.path.empty() && path.dangling.empty() && lies_within(path.path, root.path);
}

}  // namespace

fs::path resolved(const fs::path& path) {
  return resolution_of(path).path;
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (const auto& piece : outer) {
    if (piece.empty()) continue;  // the empty last piece of a trailing "/"
    if (i == inner.end() || *i != piece) return false;
    ++i;
  }
  return true;
}

bool resolves_inside(const fs::path& root, const fs::path& path) {
  return resolution_inside(resolution_of(root), resolution_of(path));
}

Containment::Containment(fs::path root) : root_(std::move(root)), root_resolved_(resolution_of(root_)) {}

const Resolution& Containment::resolve(const fs::path& folder) {
  if (auto known = known_.find(folder.native()); known != known_.end()) return known->second;
  Resolution r;
  if (folder == root_)
    r = root_resolved_;
  else if (folder.parent_path() != folder && folder.is_absolute() == root_.is_absolute() && lies_within(folder, root_))
    r = step(resolve(folder.parent_path()), folder.filename(), 0);
  else
    r = resolution_of(folder);
  return known_.emplace(folder.native(), std::move(r)).first->second;
}

Place Containment::place(const fs::path& folder) {
  const Resolution& r = resolve(folder);
  if (!resolution_inside(root_resolved_, Resolution{r.path, {}})) return {};
  if (!r.dangling.empty()) return {Place::Kind::dangling_link, r.dangling};
  return {Place::Kind::inside, {}};
}

}  // namespace core::paths
