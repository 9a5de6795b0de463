#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "help/model.hpp"

namespace help {
/// Answers root help, pillar help and unknown commands before parsing, from
/// the arguments after the program name (aliases already expanded). Prints
/// its answer and returns {true, exit status} (0 for help, 2 for an unknown
/// command); returns {false, 0} for what the parser must handle.
std::pair<bool, int> maybe_handle(const std::vector<std::string>& args);
}  // namespace help

namespace help {
/// The pillar words (verbs whose bare form shows a pillar help screen), in
/// display order.
const std::vector<std::string>& pillar_names();
/// The cross-cutting top-level verbs of the help tree, in display order.
const std::vector<std::string>& meta_names();

/// Edit distance in characters (code points) between `a` and `b`.
std::size_t levenshtein(std::string_view a, std::string_view b);

/// The command name closest to an unknown `word` (pillars first, then the
/// cross-cutting verbs; the earlier wins a tie), when close enough.
std::optional<std::string> suggest(std::string_view word);
}  // namespace help
