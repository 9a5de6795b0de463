#pragma once
#include <string>
#include <utility>
#include <vector>

namespace help {
/// Answers root help, pillar help and unknown commands before parsing.
/// Returns {handled, exit status}.
std::pair<bool, int> maybe_handle(const std::vector<std::string>& args);
}  // namespace help

namespace help {
/// The pillar words (verbs whose bare form shows a pillar help screen).
const std::vector<std::string>& pillar_names();
/// The meta verbs of the help tree.
const std::vector<std::string>& meta_names();
}  // namespace help
