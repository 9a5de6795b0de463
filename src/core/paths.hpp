#pragma once
// The one rule for a relative path that comes from a server, a record or an
// archive and is joined to a local folder: when it stays inside that folder,
// and what it names there.
//
// The rule: with every leading "./" removed, the text must not begin with
// "/" or "~", hold a NUL byte, or have a ".." piece. Empty and "." pieces
// name no folder, so "a//b", "./a/b" and "a/./b/" all name a/b, while
// ".//a" is "/a" once its "./" is gone and stays refused.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::paths {

/// `path` without its leading "./", removed repeatedly ("././a" gives "a",
/// ".//a" gives "/a").
std::string_view without_dot_slash(std::string_view path);

/// True when `path` could lead out of the folder it is joined to, by the
/// rule above. The empty text names nothing and escapes nothing (false).
bool escapes(std::string_view path);

/// The pieces of `path` split at "/", without empty and "." pieces
/// ("./a//b/." gives a, b), whether or not it escapes.
std::vector<std::string> named_pieces(std::string_view path);

/// The pieces `path` names below its folder (`named_pieces`); nullopt when
/// it escapes or names no file (nothing but empty and "." pieces).
std::optional<std::vector<std::string>> pieces_inside(std::string_view path);

/// `root` joined with `pieces`, one piece at a time.
std::filesystem::path join(const std::filesystem::path& root, const std::vector<std::string>& pieces);

/// True when `name` is one plain path piece: not empty, not "." or "..",
/// free of "/" and NUL (a folder named by a record, never a path).
bool is_plain_name(std::string_view name);

/// `path` made absolute (the empty path is the current folder) with the
/// part that exists on disk resolved through its links and the rest
/// normalised; a link that leads to nothing is followed by its text.
/// Nothing is created. Empty when the part on disk cannot be resolved (a
/// loop of links, a folder that may not be searched).
std::filesystem::path resolved(const std::filesystem::path& path);

/// True when `inner` is `outer` or lies below it, compared piece by piece
/// (never as a text prefix: /a/bc does not lie below /a/b).
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

/// True when `path`, resolved on disk, still lies within `root`, resolved:
/// no link already on disk leads it out, and none on the way leads to
/// nothing. False when either cannot be resolved.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& path);

/// Where a folder lies once resolved against a root (see Containment).
struct Place {
  enum class Kind {
    inside,
    /// Resolved outside the root, or not resolved at all.
    outside,
    /// Inside by the text of its links, but one of them leads to nothing,
    /// so nothing can be written there.
    dangling_link,
  };
  Kind kind = Kind::outside;
  /// For dangling_link: that link, resolved up to itself.
  std::filesystem::path link;
};

/// The rule of `resolves_inside` for the many folders one command writes
/// into below one root: the root is resolved once, and each folder once,
/// from its parent's answer, the first time it is asked about (a clone
/// of a thousand files in ten folders resolves eleven paths, not two
/// thousand). The answers are kept: they hold while the command itself
/// only makes folders and files below the root, since a folder it makes
/// is no link and a file it writes over a link leads nowhere.
class Containment {
public:
  explicit Containment(std::filesystem::path root);

  /// Where `folder` lies; `Kind::inside` exactly when
  /// resolves_inside(root, folder) answers true.
  Place place(const std::filesystem::path& folder);

  /// A folder resolved on disk: `path` is empty when it cannot be
  /// resolved; `dangling` is the first link on the way that leads to
  /// nothing.
  struct Resolution {
    std::filesystem::path path;
    std::filesystem::path dangling;
  };

private:
  const Resolution& resolve(const std::filesystem::path& folder);

  std::filesystem::path root_;
  Resolution root_resolved_;
  std::unordered_map<std::string, Resolution> known_;
};

}  // namespace core::paths
