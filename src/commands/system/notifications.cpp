#include "commands/system/system.hpp"

namespace commands::system {

cli::Extract<NotificationsCommand> augment_notifications(CLI::App&) {
  return [] { return NotificationsCommand{}; };
}

void notify_prefs(const client::RezoClient&, const std::optional<std::string>&, bool) {}
void notifications(const client::RezoClient&, const NotificationsCommand&) {}

}  // namespace commands::system
