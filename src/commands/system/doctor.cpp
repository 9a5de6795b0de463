#include "commands/system/system.hpp"

namespace commands::system {
void doctor() {}
}  // namespace commands::system
