#pragma once
// Account-level verbs the dispatcher runs itself.
#include <optional>
#include <string>
#include <variant>

#include "cli/cli.hpp"
#include "client/rezo_client.hpp"

namespace commands::system {

void whoami(const client::RezoClient& client);
void status(const client::RezoClient& client);
void health(const client::RezoClient& client);

/// The inbox subcommands of `notifications`.
struct NotificationsCommand {
  std::variant<std::monostate> sub;
};
cli::Extract<NotificationsCommand> augment_notifications(CLI::App& verb);

/// `notifications` without a subcommand: the account-wide default.
void notify_prefs(const client::RezoClient& client, const std::optional<std::string>& default_level, bool clear);
/// `notifications` with a subcommand: the inbox.
void notifications(const client::RezoClient& client, const NotificationsCommand& cmd);

/// `doctor`: builds its own client so failures become findings.
void doctor();

}  // namespace commands::system
