#include "help/help.hpp"

namespace help {
std::pair<bool, int> maybe_handle(const std::vector<std::string>&) { return {false, 0}; }
}  // namespace help

namespace help {
const std::vector<std::string>& pillar_names() {
  static const std::vector<std::string> names;
  return names;
}
const std::vector<std::string>& meta_names() {
  static const std::vector<std::string> names;
  return names;
}
}  // namespace help
