#pragma once
#include "client/rezo_client.hpp"

namespace commands::self_update {
/// Replaces the running executable by the newest published build.
void run(const client::RezoClient& client);
}  // namespace commands::self_update
