#pragma once
#include <string>
#include <utility>
#include <vector>

namespace help {
/// Answers root help, pillar help and unknown commands before parsing.
/// Returns {handled, exit status}.
std::pair<bool, int> maybe_handle(const std::vector<std::string>& args);
}  // namespace help
