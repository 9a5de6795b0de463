#pragma once
// Ignore rules read from .gitignore and .vornignore: a gitignore-like
// subset translated to regular expressions once per collection.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace core::ignore {

/// One compiled ignore line.
struct Rule {
  std::shared_ptr<const re2::RE2> regex;  // searched anywhere in the relative path
  bool negate = false;                    // the line began with '!'
  bool dir_only = false;                  // the line ended with '/'
};

/// The expression text for one ignore line, with its flags; nullopt for a
/// blank line, a comment, or a line that is only '!', '/' or '!/'.
struct Translated {
  std::string expression;
  bool negate = false;
  bool dir_only = false;
};
std::optional<Translated> translate_line(std::string_view line);

/// Compiles every usable line of `text` in order; lines that fail to
/// compile are dropped.
std::vector<Rule> parse_rules(std::string_view text);

/// The rules of <dir>/.gitignore then <dir>/.vornignore; a missing or
/// non-UTF-8 file contributes nothing.
std::vector<Rule> load_rules(const std::filesystem::path& dir);

/// True when README.md, package.json, LICENSE or a top-level readme variant
/// (readme[.public|.private].(md|html), any case) names `top_level_name`.
bool is_protected_name(std::string_view top_level_name);

/// The ignore verdict for a relative path: no rules, nothing ignored;
/// protected top-level names never; otherwise the last matching rule wins
/// (directory-only rules count for directories only).
bool is_ignored(const std::vector<Rule>& rules, std::string_view rel, bool is_dir);

}  // namespace core::ignore
