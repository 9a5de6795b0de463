#include "cli/cli.hpp"
#include "commands/mod.hpp"

#include <iostream>

#include "commands/self_update/self_update.hpp"
#include "config/config.hpp"
#include "util/exit.hpp"
#include "util/overloaded.hpp"

namespace commands {

namespace {

// A verb whose arguments its module adds to the verb's command.
template <class T>
cli::Extract<Command> module_verb(CLI::App& verb, cli::Extract<T> (*augment)(CLI::App&)) {
  auto extract = augment(verb);
  return [extract]() { return Command{extract()}; };
}

// Only the verb named on the command line gets its arguments built: the
// rest of the tree costs nothing for this invocation.
cli::Extract<Command> build_verb(const std::string& name, CLI::App& verb) {
  if (name == "whoami") return [] { return Command{Whoami{}}; };
  if (name == "doctor") return [] { return Command{Doctor{}}; };
  if (name == "status") return [] { return Command{Status{}}; };
  if (name == "health") return [] { return Command{Health{}}; };
  if (name == "self-update") return [] { return Command{SelfUpdate{}}; };
  if (name == "api") return module_verb(verb, &api::augment_args);
  if (name == "watch") return module_verb(verb, &page::augment_watch);
  if (name == "notifications") return module_verb(verb, &system::augment_notifications);
  if (name == "auth") return module_verb(verb, &auth::augment_subcommands);
  if (name == "config") return module_verb(verb, &config_cmd::augment_subcommands);
  if (name == "skills") return module_verb(verb, &skills::augment_subcommands);
  if (name == "alias") return module_verb(verb, &alias::augment_subcommands);
  if (name == "secret") return module_verb(verb, &secret::augment_subcommands);
  if (name == "repo") return module_verb(verb, &repo::augment_subcommands);
  if (name == "pkg") return module_verb(verb, &pkg::augment_subcommands);
  if (name == "release") return module_verb(verb, &release::augment_subcommands);
  if (name == "issue") return module_verb(verb, &discussion::augment_subcommands);
  if (name == "pr") return module_verb(verb, &pr::augment_subcommands);
  if (name == "page") return module_verb(verb, &page::augment_subcommands);
  if (name == "discover") return module_verb(verb, &discover::augment_subcommands);
  if (name == "admin") return module_verb(verb, &admin::augment_subcommands);
  if (name == "shortcut") return module_verb(verb, &shortcut::augment_subcommands);
  if (name == "breadcrumb") return module_verb(verb, &breadcrumb::augment_subcommands);
  if (name == "family") return module_verb(verb, &family::augment_subcommands);
  return [] { return Command{Whoami{}}; };
}

}  // namespace

Cli Cli::parse_from(const std::vector<std::string>& args) {
  CLI::App root("vorn-wiki \xE2\x80\x94 the Vorn Dudo CLI (pages, packages, releases, PRs, issues, discovery, admin)",
                "vorn-wiki");
  root.set_version_flag();
  root.require_subcommand(1);
  auto print_version = [](std::int64_t) {
    std::cout << "vorn-wiki " << client::PROGRAM_VERSION << "\n";
    util::exit_now(0);
  };
  root.add_flag_function("-v,--version", print_version, "Print version and exit (also -V)");
  root.add_flag_function("-V", print_version)->group("");
  bool json = false;
  cli::flag(root, "--json", json, "Emit a machine-readable JSON envelope { status, data, hints[] }");

  // The verb is the first word that is not a flag: the root's own options
  // take no values.
  std::string chosen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() && args[i][0] == '-') continue;
    chosen = args[i] == "discussion" ? "issue" : args[i];
    break;
  }
  cli::Extract<Command> extract;
  for (const auto& v : verbs()) {
    CLI::App* verb = cli::subcommand(root, v.name, v.help);
    if (std::string(v.name) == "issue") verb->alias("discussion");
    if (v.name == chosen) extract = build_verb(chosen, *verb);
  }
  cli::parse_or_exit(root, args);
  Cli out{json, extract ? extract() : Command{Whoami{}}};
  return out;
}

client::RezoClient make_client() { return client::RezoClient::from_config(config::Config::load()); }

void run(Cli cli) {
  // Verbs that talk to the registry get one client, built before they run.
  auto with_client = [](auto&& verb) {
    auto client = make_client();
    verb(client);
  };
  std::visit(
      util::overloaded{
          [&](const Whoami&) { with_client([](auto& c) { system::whoami(c); }); },
          [&](const auth::AuthCommand& cmd) { with_client([&](auto& c) { auth::run(c, cmd); }); },
          [&](const config_cmd::ConfigCommand& cmd) { config_cmd::run(cmd); },
          [&](const api::ApiArgs& a) { with_client([&](auto& c) { api::run(c, a); }); },
          [&](const Doctor&) { system::doctor(); },
          [&](const Status&) { with_client([](auto& c) { system::status(c); }); },
          [&](const Health&) { with_client([](auto& c) { system::health(c); }); },
          [&](const skills::SkillsCommand& cmd) { skills::run(cmd); },
          [&](const SelfUpdate&) { with_client([](auto& c) { self_update::run(c); }); },
          [&](const page::WatchArgs& a) { with_client([&](auto& c) { page::watch(c, a); }); },
          [&](const system::NotificationsArgs& a) { with_client([&](auto& c) { system::notifications(c, a); }); },
          [&](const alias::AliasCommand& cmd) { alias::run(cmd); },
          [&](const secret::SecretCommand& cmd) { with_client([&](auto& c) { secret::run(c, cmd); }); },
          [&](const repo::RepoCommand& cmd) { with_client([&](auto& c) { repo::run(c, cmd); }); },
          [&](const pkg::PkgCommand& cmd) {
            // Built first like every client verb (a broken configuration
            // fails even `pkg list`); building it sends nothing and loads
            // no HTTP library.
            with_client([&](auto& c) { pkg::run([&c]() -> const client::RezoClient& { return c; }, cmd); });
          },
          [&](const release::ReleaseCommand& cmd) { with_client([&](auto& c) { release::run(c, cmd); }); },
          [&](const discussion::DiscussionCommand& cmd) { with_client([&](auto& c) { discussion::run(c, cmd); }); },
          [&](const pr::PrCommand& cmd) { with_client([&](auto& c) { pr::run(c, cmd); }); },
          [&](const page::PageCommand& cmd) { with_client([&](auto& c) { page::run(c, cmd); }); },
          [&](const discover::DiscoverCommand& cmd) { with_client([&](auto& c) { discover::run(c, cmd); }); },
          [&](const admin::AdminCommand& cmd) { with_client([&](auto& c) { admin::run(c, cmd); }); },
          [&](const shortcut::ShortcutCommand& cmd) { with_client([&](auto& c) { shortcut::run(c, cmd); }); },
          [&](const breadcrumb::BreadcrumbCommand& cmd) { with_client([&](auto& c) { breadcrumb::run(c, cmd); }); },
          [&](const family::FamilyCommand& cmd) { with_client([&](auto& c) { family::run(c, cmd); }); },
      },
      cli.command);
}

}  // namespace commands
