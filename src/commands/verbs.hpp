#pragma once
// The top-level verbs, one row each in the order the parser lists them (as
// ninja keeps its tools in one table). A row holds the verb's word, the
// parser's help text, the function of its module that adds its arguments
// (called only for the verb named on the command line) and the code that
// runs it. That code's parameters say what the dispatcher prepares first:
// the registry client, or nothing (such a verb reads what it needs itself,
// the configuration included, and runs even when no client can be built).
// `Command`, the parsed verb, has one alternative per row.
//
// Adding a top-level verb is one row here plus its module. The help
// screens keep their own rows (`help::model`); a test ties the two.
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "commands/admin/admin.hpp"
#include "commands/alias/alias.hpp"
#include "commands/api/api.hpp"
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
#include "commands/self_update/self_update.hpp"
#include "commands/shortcut/shortcut.hpp"
#include "commands/skills/skills.hpp"
#include "commands/system/system.hpp"

namespace commands {

/// One top-level verb whose parsed arguments are `Args`.
template <class Args> struct Verb {
  /// Adds the verb's arguments (or subcommands) to its command.
  using Build = cli::Extract<Args> (*)(CLI::App& verb);
  /// Code run with the registry client, built just before.
  using WithClient = void (*)(const client::RezoClient& client, const Args& args);
  /// Code run with nothing prepared.
  using Alone = void (*)(const Args& args);

  constexpr Verb(std::string_view name_, std::string_view help_, Build build, WithClient code)
      : name(name_), help(help_), arguments(build), run(code) {}
  constexpr Verb(std::string_view name_, std::string_view help_, Build build, Alone code)
      : name(name_), help(help_), arguments(build), run(code) {}

  /// The same row, also reached by `word`, which help listings leave out.
  constexpr Verb hidden_alias(std::string_view word) const {
    Verb out = *this;
    out.alias = word;
    return out;
  }

  /// True for the verb's word or its hidden alias.
  constexpr bool named(std::string_view word) const { return word == name || (!alias.empty() && word == alias); }

  std::string_view name;
  std::string_view help;
  std::string_view alias;  // empty: none
  Build arguments;
  std::variant<WithClient, Alone> run;
};

/// The arguments of a verb that takes none of its own.
template <class Args> cli::Extract<Args> no_arguments(CLI::App&) {
  return [] { return Args{}; };
}

struct Whoami {};
struct Doctor {};
struct Status {};
struct Health {};
struct SelfUpdate {};

inline constexpr std::tuple k_verbs{
    Verb<Whoami>{"whoami", "Print the current user and auth context", no_arguments,
                 [](const client::RezoClient& c, const Whoami&) { system::whoami(c); }},
    Verb<auth::AuthCommand>{"auth", "Get or set the API token", auth::augment_subcommands, auth::run},
    Verb<config_cmd::ConfigCommand>{"config", "Manage CLI configuration (registry URL, token, insecure TLS)",
                                    config_cmd::augment_subcommands, config_cmd::run},
    Verb<api::ApiArgs>{"api", "Make a raw authenticated API request", api::augment_args, api::run},
    Verb<Doctor>{"doctor", "Diagnose CLI setup (token, registry, connectivity)", no_arguments,
                 [](const Doctor&) { system::doctor(); }},
    Verb<Status>{"status", "Show an open-work rollup across the wiki (server endpoint pending)", no_arguments,
                 [](const client::RezoClient& c, const Status&) { system::status(c); }},
    Verb<Health>{"health", "Check registry health", no_arguments,
                 [](const client::RezoClient& c, const Health&) { system::health(c); }},
    Verb<skills::SkillsCommand>{"skills", "Install / list / remove the bundled AI agent skills",
                                skills::augment_subcommands, skills::run},
    Verb<SelfUpdate>{"self-update", "Update the CLI to the latest published binary for this platform", no_arguments,
                     [](const client::RezoClient& c, const SelfUpdate&) { self_update::run(c); }},
    Verb<page::WatchArgs>{"watch", "Show or set your watch state for a page's notifications", page::augment_watch,
                          page::watch},
    Verb<system::NotificationsArgs>{"notifications", "Show or set your account-wide notification default",
                                    system::augment_notifications, system::notifications},
    Verb<alias::AliasCommand>{"alias", "Define local command shortcuts", alias::augment_subcommands, alias::run},
    Verb<secret::SecretCommand>{"secret", "Manage a page's secrets (write-only)", secret::augment_subcommands,
                                secret::run},
    Verb<repo::RepoCommand>{"repo", "Operations on a page's repo", repo::augment_subcommands, repo::run},
    // Built first like every client verb (a broken configuration fails even
    // `pkg list`); building it sends nothing and loads no HTTP library.
    Verb<pkg::PkgCommand>{"pkg", "Package management", pkg::augment_subcommands,
                          [](const client::RezoClient& c, const pkg::PkgCommand& cmd) {
                            pkg::run([&c]() -> const client::RezoClient& { return c; }, cmd);
                          }},
    Verb<release::ReleaseCommand>{"release", "Releases and downloadable assets", release::augment_subcommands,
                                  release::run},
    Verb<discussion::DiscussionCommand>{"issue", "Issues on a page", discussion::augment_subcommands, discussion::run}
        .hidden_alias("discussion"),
    Verb<pr::PrCommand>{"pr", "Pull requests", pr::augment_subcommands, pr::run},
    Verb<page::PageCommand>{"page", "Page hero, visibility, stars, stats", page::augment_subcommands, page::run},
    Verb<discover::DiscoverCommand>{"discover", "Search and discovery", discover::augment_subcommands, discover::run},
    Verb<admin::AdminCommand>{"admin", "Moderation, scoring, maintenance (superuser)", admin::augment_subcommands,
                              admin::run},
    Verb<shortcut::ShortcutCommand>{"shortcut", "Short aliases that resolve to a page", shortcut::augment_subcommands,
                                    shortcut::run},
    Verb<breadcrumb::BreadcrumbCommand>{"breadcrumb", "Third-party trail-markers on others' pages",
                                        breadcrumb::augment_subcommands, breadcrumb::run},
    Verb<family::FamilyCommand>{"family", "Parent/child page families (anchor + member pages)",
                                family::augment_subcommands, family::run},
};

namespace detail {
template <class Table> struct Alternatives;
template <class... Args> struct Alternatives<std::tuple<Verb<Args>...>> { using type = std::variant<Args...>; };
}  // namespace detail

/// The parsed verb with its arguments: one alternative per row, in order.
/// Each row's argument type is its own, so a row is found by its type.
using Command = detail::Alternatives<std::remove_const_t<decltype(k_verbs)>>::type;

/// True when `word` names a top-level verb (a hidden alias included).
constexpr bool is_verb(std::string_view word) {
  return std::apply([word](const auto&... verb) { return (verb.named(word) || ...); }, k_verbs);
}

}  // namespace commands
