#pragma once
// The `alias` verb (set / list / rm) and the expansion of a leading alias
// word before anything else reads the command line. Talks to no registry.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"

namespace commands::alias {

struct Set {
  std::string name;
  std::vector<std::string> expansion;
};
struct List {};
struct Rm {
  std::string name;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct AliasCommand {
  std::variant<Set, List, Rm> sub;
};

/// Adds set, list and rm to `verb`. Once the first EXPANSION word of
/// `set` is read, every later word is kept verbatim, options included.
cli::Extract<AliasCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand; ends with output::emit, or throws (refused
/// name, unknown alias, configuration load/save error).
void run(const AliasCommand& cmd);

/// The error text when `name` may not be an alias (starts with "-", or is
/// a built-in command word); nullopt when it is acceptable.
std::optional<std::string> refuse_name(const std::string& name);

/// Splits at runs of Unicode white space; no empty words.
std::vector<std::string> split_words(const std::string& text);

/// Replaces a leading alias word by its stored expansion (one level);
/// never fails: an unreadable configuration leaves `args` unchanged.
std::vector<std::string> expand(std::vector<std::string> args);

}  // namespace commands::alias
