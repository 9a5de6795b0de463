#pragma once
// Account-level verbs the dispatcher runs itself.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "commands/request.hpp"

namespace commands::system {

void whoami(const client::RezoClient& client);
void status(const client::RezoClient& client);
void health(const client::RezoClient& client);

/// `notifications list`: the inbox, filtered; only the given filters are sent.
struct List {
  bool unread = false;
  std::optional<std::string> since;
  std::optional<std::string> type_;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> sort;
};
/// `notifications read`: ids or --all.
struct Read {
  std::vector<std::string> ids;
  bool all = false;
};
/// `notifications feed-url`.
struct FeedUrl {};
/// `notifications unread`: ids or --all.
struct Unread {
  std::vector<std::string> ids;
  bool all = false;
};
/// `notifications restore`: ids or --all.
struct Restore {
  std::vector<std::string> ids;
  bool all = false;
};
/// `notifications delete`: ids, --all or --read.
struct Delete {
  std::vector<std::string> ids;
  bool all = false;
  bool read = false;
};

/// The inbox subcommands of `notifications`.
struct NotificationsCommand {
  std::variant<List, Read, FeedUrl, Unread, Restore, Delete> sub;
};

/// `notifications`: the default watch level (no subcommand) or the inbox.
struct NotificationsArgs {
  std::optional<std::string> default_level;
  bool clear = false;
  std::optional<NotificationsCommand> sub;
};

/// Adds --default, --clear and the six optional inbox subcommands to the
/// `notifications` command.
cli::Extract<NotificationsArgs> augment_notifications(CLI::App& verb);

/// Runs `notifications`: the inbox when a subcommand was given, else the
/// account-wide default level.
void notifications(const client::RezoClient& client, const NotificationsArgs& args);

/// `notifications` without a subcommand: shows, sets (`default_level`) or
/// clears the account-wide default watch level.
void notify_prefs(const client::RezoClient& client, const std::optional<std::string>& default_level, bool clear);
/// `notifications` with a subcommand: the inbox. Combination errors throw
/// before any request.
void notifications(const client::RezoClient& client, const NotificationsCommand& cmd);

/// The shared body of `unread` and `restore`: exactly one of ids or `all`,
/// posted to `path`, with the inbox reply rule.
void ids_or_all(const client::RezoClient& client, const std::string& path, const std::vector<std::string>& ids,
                bool all);

/// The inbox's "unavailable" answer.
req::Unavailable inbox_unavailable();

/// `doctor`: loads the configuration (its failure is the only error) and
/// builds its own client so that every other problem becomes a finding of
/// the report, printed as an "ok" envelope.
void doctor();

}  // namespace commands::system
