#pragma once
// The command-line tree and the top-level dispatcher.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/rezo_client.hpp"
#include "commands/admin/admin.hpp"
#include "commands/api/api.hpp"
#include "commands/alias/alias.hpp"
#include "commands/auth/auth.hpp"
#include "commands/breadcrumb/breadcrumb.hpp"
#include "commands/config_cmd/config_cmd.hpp"
#include "commands/discover/discover.hpp"
#include "commands/discussion/discussion.hpp"
#include "commands/family/family.hpp"
#include "commands/page/page.hpp"
#include "commands/pkg/pkg.hpp"
#include "commands/pr/pr.hpp"
#include "commands/release/release.hpp"
#include "commands/repo/repo.hpp"
#include "commands/secret/secret.hpp"
#include "commands/shortcut/shortcut.hpp"
#include "commands/skills/skills.hpp"
#include "commands/system/system.hpp"
#include "commands/verbs.hpp"

namespace commands {

struct Whoami {};
struct Doctor {};
struct Status {};
struct Health {};
struct SelfUpdate {};

/// One arm per top-level verb, in the verbs' order.
using Command = std::variant<Whoami, auth::AuthCommand, config_cmd::ConfigCommand, api::ApiArgs, Doctor, Status, Health,
                             skills::SkillsCommand, SelfUpdate, page::WatchArgs,
                             system::NotificationsArgs, alias::AliasCommand,
                             secret::SecretCommand, repo::RepoCommand, pkg::PkgCommand, release::ReleaseCommand,
                             discussion::DiscussionCommand, pr::PrCommand, page::PageCommand,
                             discover::DiscoverCommand, admin::AdminCommand, shortcut::ShortcutCommand,
                             breadcrumb::BreadcrumbCommand, family::FamilyCommand>;

struct Cli {
  bool json = false;
  Command command;

  /// Parses program name + arguments; ends the process on help, version
  /// (status 0) and any rejection (status 2).
  static Cli parse_from(const std::vector<std::string>& args);
};

/// Loads the configuration and builds the registry client.
client::RezoClient make_client();

/// Runs the parsed command to its ending; errors propagate.
void run(Cli cli);

}  // namespace commands
