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

/// Where a path joined below a root leads once the links already on disk
/// are followed. The rule, for every caller:
///
/// Each piece is taken as the kernel would take it, with two departures: a
/// piece not on disk (yet) is taken by its text, as a folder about to be
/// made; and a link that leads to nothing is followed by its text too, so
/// one that points out is still seen leaving. The answer is one of three:
///   inside         the path stays within the resolved root, and every link
///                  on its way leads to something;
///   outside        it leaves the root (through a link, by a link's text or
///                  by ".."), or it cannot be judged: a loop of links, a
///                  folder that may not be searched, a text longer than the
///                  system's path limit (refused before any walk);
///   dangling_link  by its links' text it stays within the root, but one of
///                  them leads to nothing: no escape, yet nothing can be
///                  made through that link until what it names exists.
/// Only `outside` is an escape. What each caller makes of the answers:
///   repo clone, pull   outside: the file is skipped with the warning that
///                      it leaves the target; dangling_link: the command
///                      fails naming the link.
///   release download   judged for every asset before the first fetch;
///                      outside: refused, naming the folder it leads to;
///                      dangling_link: refused, naming the link.
///   install scripts    the script's own path is judged; outside: "escapes
///                      the module directory"; dangling_link: the script
///                      does not exist and is skipped.
struct Place {
  enum class Kind { inside, outside, dangling_link };
  Kind kind = Kind::outside;
  /// For dangling_link: the first link on the way that leads to nothing,
  /// resolved up to itself.
  std::filesystem::path link;
};

/// The rule above for `path` below `root` (an empty root, like an empty
/// path, is the current folder). Nothing is created.
Place place(const std::filesystem::path& root, const std::filesystem::path& path);

/// `path` made absolute with the part that exists on disk resolved through
/// its links and the rest normalised, as the rule above resolves it; empty
/// when it cannot be resolved. For naming where an escape leads.
std::filesystem::path resolved(const std::filesystem::path& path);

/// True when `inner` is `outer` or lies below it, compared piece by piece
/// (never as a text prefix: /a/bc does not lie below /a/b).
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

/// A path resolved as far as the rule goes.
struct Resolution {
  /// Absolute; empty when it cannot be resolved.
  std::string path;
  /// The first link on the way that leads to nothing.
  std::string dangling;
  /// A piece of `path` is not on disk, so none below it is: the walk goes
  /// on by text without asking the disk.
  bool off_disk = false;
};

/// The rule for the many folders one command writes into below one root:
/// the root is resolved once, and a folder is walked down, one piece at a
/// time, from the nearest folder already answered (a clone of a thousand
/// files in ten folders walks ten pieces, not a thousand paths). Only the
/// last folder's answer is kept, and with it its ancestors' up to the last
/// link on its way, so memory stays that of one path however deep or many
/// the folders. A kept answer holds while the command only makes folders
/// and files below the root: a folder it makes is no link, and a file it
/// writes over a link leads nowhere. A dangling_link answer is never kept,
/// since the command may yet make what the link names.
class Containment {
public:
  explicit Containment(std::filesystem::path root);

  /// place(root, folder), answered as the rule does.
  Place place(const std::filesystem::path& folder);

private:
  struct Answer {
    /// The folder's pieces below the root.
    std::vector<std::string> pieces;
    Resolution at;
    /// The depth from which each deeper piece only added its own text to
    /// the resolved path: the answer of an ancestor at least this deep is
    /// this one's path less the pieces below it.
    std::size_t plain_from = 0;
  };

  Resolution walk(std::vector<std::string> pieces);

  std::filesystem::path root_;
  Resolution root_resolved_;
  std::optional<Answer> last_;
};

}  // namespace core::paths
