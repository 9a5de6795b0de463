#include "core/paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// Links followed in a row before the path counts as a loop (the kernel's
// own limit).
constexpr int k_max_links = 40;

void append_piece(std::string& path, std::string_view piece) {
  if (path.back() != '/') path += '/';
  path += piece;
}

void resolve_text(Resolution& at, std::string_view text, int links);

// `at`, already resolved, followed by one more piece: through it when it
// is a link on disk, by its text when it is not on disk (yet). True when
// the piece only added its own text to the path.
bool step(Resolution& at, std::string_view piece, int links) {
  if (at.path.empty() || piece.empty() || piece == ".") return false;
  if (piece == "..") {
    at.path.resize(std::max<std::size_t>(at.path.find_last_of('/'), 1));
    at.off_disk = false;
    return false;
  }
  const std::size_t folder_end = at.path.size();
  append_piece(at.path, piece);
  if (at.off_disk) return true;
  struct stat st {};
  if (::lstat(at.path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      at.path.clear();
      return false;
    }
    at.off_disk = true;
    return true;
  }
  if (!S_ISLNK(st.st_mode)) return true;
  std::error_code ec;
  fs::path real = fs::canonical(at.path, ec);
  if (!ec) {
    at.path = real.native();
    return false;
  }
  if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    at.path.clear();
    return false;
  }
  // A link to nothing is followed by its text, so one that points out of
  // the root is still seen leaving it.
  fs::path target = fs::read_symlink(at.path, ec);
  if (ec || links >= k_max_links) {
    at.path.clear();
    return false;
  }
  if (at.dangling.empty()) at.dangling = at.path;
  at.path.resize(folder_end);
  resolve_text(at, target.native(), links + 1);
  return false;
}

// `text` taken piece by piece from `at` (from "/" when it is absolute).
void resolve_text(Resolution& at, std::string_view text, int links) {
  if (!text.empty() && text.front() == '/') {
    at.path = "/";
    at.off_disk = false;
  }
  while (!text.empty() && !at.path.empty()) {
    const std::size_t end = std::min(text.find('/'), text.size());
    step(at, text.substr(0, end), links);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

Resolution resolution_of(const fs::path& path) {
  std::error_code ec;
  // An empty root joined with pieces gives paths below the current folder.
  fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, ec);
  if (ec) return {};
  Resolution at;
  resolve_text(at, absolute.native(), 0);
  return at;
}

// Both texts resolved, so without "." or ".." pieces or a trailing "/".
bool text_lies_within(std::string_view inner, std::string_view outer) {
  if (outer == "/") return true;
  return inner.substr(0, outer.size()) == outer && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

Place judge(const Resolution& root, const Resolution& at) {
  if (root.path.empty() || at.path.empty() || !text_lies_within(at.path, root.path)) return {};
  if (!at.dangling.empty()) return {Place::Kind::dangling_link, at.dangling};
  return {Place::Kind::inside, {}};
}

// A text the system would refuse as a path is refused before it is split
// or walked, however many pieces it has.
bool too_long(const fs::path& path) {
  return path.native().size() >= PATH_MAX;
}

// The pieces of `folder` after those of `root`, when it is written as the
// root followed by pieces.
std::optional<std::vector<std::string>> pieces_below(const fs::path& root, const fs::path& folder) {
  if (folder.is_absolute() != root.is_absolute()) return std::nullopt;
  auto i = folder.begin();
  for (const auto& piece : root) {
    if (piece.empty()) continue;  // the empty last piece of a trailing "/"
    if (i == folder.end() || *i != piece) return std::nullopt;
    ++i;
  }
  std::vector<std::string> pieces;
  for (; i != folder.end(); ++i)
    if (!i->empty()) pieces.push_back(i->native());
  return pieces;
}

}  // namespace

Place place(const fs::path& root, const fs::path& path) {
  if (too_long(path)) return {};
  return judge(resolution_of(root), resolution_of(path));
}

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

Containment::Containment(fs::path root) : root_(std::move(root)), root_resolved_(resolution_of(root_)) {}

Place Containment::place(const fs::path& folder) {
  if (too_long(folder)) return {};
  auto pieces = pieces_below(root_, folder);
  return judge(root_resolved_, pieces ? walk(std::move(*pieces)) : resolution_of(folder));
}

Resolution Containment::walk(std::vector<std::string> pieces) {
  // Start from the deepest folder on the way whose answer is known: the
  // last one asked about, an ancestor of it no higher than the last link on
  // its way, or the root.
  Resolution at = root_resolved_;
  std::size_t depth = 0;
  std::size_t plain_from = 0;
  if (last_) {
    const auto& known = last_->pieces;
    std::size_t common = 0;
    while (common < pieces.size() && common < known.size() && pieces[common] == known[common]) ++common;
    if (common == pieces.size() && common == known.size()) return last_->at;
    if (common > 0 && common >= last_->plain_from) {
      at = last_->at;
      std::size_t below = 0;
      for (std::size_t k = common; k < known.size(); ++k) below += 1 + known[k].size();
      at.path.resize(at.path.size() - below);
      depth = common;
      plain_from = last_->plain_from;
    }
  }
  // What was off the disk below a known folder may be there by now.
  at.off_disk = false;
  for (; depth < pieces.size() && !at.path.empty(); ++depth)
    if (!step(at, pieces[depth], 0)) plain_from = depth + 1;
  if (!at.path.empty() && at.dangling.empty()) last_ = Answer{std::move(pieces), at, plain_from};
  return at;
}

}  // namespace core::paths
