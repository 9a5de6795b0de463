#pragma once
// The top-level verbs, one row each in the order the parser lists them (as
// ninja keeps its tools in one table). A row holds the verb's words and
// texts (its word, the parser's help text, and its line on the help
// screens), the function of its module that adds its arguments (called only
// for the verb named on the command line) and the code that runs it. That
// code's parameters say what the dispatcher prepares first: the registry
// client, or nothing (such a verb reads what it needs itself, the
// configuration included, and runs even when no client can be built).
// `Command`, the parsed verb, has one alternative per row.
//
// Adding a top-level verb is one row here plus its module; the help screens
// read the row's texts through `commands/verb_names.hpp`.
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
#include "commands/verb_names.hpp"

namespace commands {

/// One top-level verb whose parsed arguments are `Args`.
template <class Args> struct Verb {
  /// Adds the verb's arguments (or subcommands) to its command.
  using Build = cli::Extract<Args> (*)(CLI::App& verb);
  /// Code run with the registry client, built just before.
  using WithClient = void (*)(const client::RezoClient& client, const Args& args);
  /// Code run with nothing prepared.
  using Alone = void (*)(const Args& args);

  constexpr Verb(VerbText text_, Build build, WithClient code) : text(text_), arguments(build), run(code) {}
  constexpr Verb(VerbText text_, Build build, Alone code) : text(text_), arguments(build), run(code) {}

  /// The same row, also reached by `word`, which help listings leave out.
  constexpr Verb hidden_alias(std::string_view word) const {
    Verb out = *this;
    out.text.alias = word;
    return out;
  }

  VerbText text;
  Build arguments;
  std::variant<WithClient, Alone> run;
};

/// The help line of a verb listed as a pillar: its place among the
/// pillars, summary and analog. Its subcommands' lines are the help tree's.
constexpr HelpRow pillar(int at, std::string_view summary, std::string_view analog) {
  return {Shown::pillar, at, summary, analog};
}

/// The help line of a cross-cutting verb: its place among them, summary
/// and analog.
constexpr HelpRow meta(int at, std::string_view summary, std::string_view analog) {
  return {Shown::meta, at, summary, analog};
}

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
    Verb<Whoami>{{"whoami", "Print the current user and auth context",
                  meta(0, "print the current user/auth context", "gh auth status")},
                 no_arguments,
                 [](const client::RezoClient& c, const Whoami&) { system::whoami(c); }},
    Verb<auth::AuthCommand>{{"auth", "Get or set the API token", meta(1, "get/set the API token", "gh auth login")},
                            auth::augment_subcommands,
                            auth::run},
    Verb<config_cmd::ConfigCommand>{{"config", "Manage CLI configuration (registry URL, token, insecure TLS)",
                                     meta(2, "registry URL, token, insecure TLS", "gh config")},
                                    config_cmd::augment_subcommands,
                                    config_cmd::run},
    Verb<api::ApiArgs>{
        {"api", "Make a raw authenticated API request", meta(5, "raw authenticated API request", "gh api")},
        api::augment_args,
        api::run},
    Verb<Doctor>{{"doctor", "Diagnose CLI setup (token, registry, connectivity)",
                  meta(6, "diagnose setup + connectivity", k_no_analog)},
                 no_arguments,
                 [](const Doctor&) { system::doctor(); }},
    Verb<Status>{{"status", "Show an open-work rollup across the wiki (server endpoint pending)",
                  meta(10, "open-work rollup across the wiki", "gh status")},
                 no_arguments,
                 [](const client::RezoClient& c, const Status&) { system::status(c); }},
    Verb<Health>{{"health", "Check registry health", meta(7, "registry health", "curl /health")},
                 no_arguments,
                 [](const client::RezoClient& c, const Health&) { system::health(c); }},
    Verb<skills::SkillsCommand>{{"skills", "Install / list / remove the bundled AI agent skills",
                                 meta(8, "install/list/remove AI agent skills", k_no_analog)},
                                skills::augment_subcommands,
                                skills::run},
    Verb<SelfUpdate>{{"self-update", "Update the CLI to the latest published binary for this platform",
                      meta(9, "update to the latest published binary", "brew upgrade")},
                     no_arguments,
                     [](const client::RezoClient& c, const SelfUpdate&) { self_update::run(c); }},
    Verb<page::WatchArgs>{
        {"watch", "Show or set your watch state for a page's notifications",
         meta(11, "show/set a page's notification watch (--all/--ignore/--default)", "gh repo watch")},
        page::augment_watch,
        page::watch},
    Verb<system::NotificationsArgs>{
        {"notifications", "Show or set your account-wide notification default",
         meta(12, "show/set your account-wide notification default (--default/--clear)", "gh notifications")},
        system::augment_notifications,
        system::notifications},
    Verb<alias::AliasCommand>{
        {"alias", "Define local command shortcuts", meta(3, "define local command shortcuts", "gh alias")},
        alias::augment_subcommands,
        alias::run},
    Verb<secret::SecretCommand>{{"secret", "Manage a page's secrets (write-only)",
                                 meta(4, "manage a page's secrets (write-only)", "gh secret")},
                                secret::augment_subcommands,
                                secret::run},
    Verb<repo::RepoCommand>{
        {"repo", "Operations on a page's repo", pillar(0, "operations on a page's repo", "gh repo")},
        repo::augment_subcommands,
        repo::run},
    // Built first like every client verb (a broken configuration fails even
    // `pkg list`); building it sends nothing and loads no HTTP library.
    Verb<pkg::PkgCommand>{{"pkg", "Package management", pillar(1, "package management", "npm")},
                          pkg::augment_subcommands,
                          [](const client::RezoClient& c, const pkg::PkgCommand& cmd) {
                            pkg::run([&c]() -> const client::RezoClient& { return c; }, cmd);
                          }},
    Verb<release::ReleaseCommand>{{"release", "Releases and downloadable assets",
                                   pillar(2, "releases and downloadable binary assets", "gh release")},
                                  release::augment_subcommands,
                                  release::run},
    Verb<discussion::DiscussionCommand>{
        {"issue", "Issues on a page", pillar(3, "page issues (aka discussions)", "gh issue")},
        discussion::augment_subcommands,
        discussion::run}
        .hidden_alias("discussion"),
    Verb<pr::PrCommand>{
        {"pr", "Pull requests", pillar(4, "pull requests against a page", "gh pr")}, pr::augment_subcommands, pr::run},
    Verb<page::PageCommand>{{"page", "Page hero, visibility, stars, stats",
                             pillar(5, "page hero, visibility, stars, stats", "gh repo edit")},
                            page::augment_subcommands,
                            page::run},
    Verb<discover::DiscoverCommand>{
        {"discover", "Search and discovery", pillar(6, "search and discovery", "gh search")},
        discover::augment_subcommands,
        discover::run},
    Verb<admin::AdminCommand>{{"admin", "Moderation, scoring, maintenance (superuser)",
                               pillar(8, "moderation, scoring, maintenance (superuser)", "sudo")},
                              admin::augment_subcommands,
                              admin::run},
    Verb<shortcut::ShortcutCommand>{{"shortcut", "Short aliases that resolve to a page",
                                     pillar(7, "short aliases that resolve to a page", k_no_analog)},
                                    shortcut::augment_subcommands,
                                    shortcut::run},
    Verb<breadcrumb::BreadcrumbCommand>{{"breadcrumb", "Third-party trail-markers on others' pages",
                                         pillar(9, "third-party trail-markers on others' pages", "backlinks")},
                                        breadcrumb::augment_subcommands,
                                        breadcrumb::run},
    Verb<family::FamilyCommand>{{"family", "Parent/child page families (anchor + member pages)",
                                 pillar(10, "parent/child page families (anchor + members)", "git submodule")},
                                family::augment_subcommands,
                                family::run},
};

namespace detail {
template <class Table> struct Alternatives;
template <class... Args> struct Alternatives<std::tuple<Verb<Args>...>> { using type = std::variant<Args...>; };
}  // namespace detail

/// The parsed verb with its arguments: one alternative per row, in order.
/// Each row's argument type is its own, so a row is found by its type.
using Command = detail::Alternatives<std::remove_const_t<decltype(k_verbs)>>::type;

}  // namespace commands
