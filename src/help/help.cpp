#include "help/help.hpp"

namespace help {
std::pair<bool, int> maybe_handle(const std::vector<std::string>&) { return {false, 0}; }
}  // namespace help
