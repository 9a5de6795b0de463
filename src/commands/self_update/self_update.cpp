#include "commands/self_update/self_update.hpp"

namespace commands::self_update {
void run(const client::RezoClient&) {}
}  // namespace commands::self_update
