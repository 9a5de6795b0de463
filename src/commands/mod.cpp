#include "commands/mod.hpp"
#include "cli/cli.hpp"

#include <iostream>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "config/config.hpp"
#include "util/exit.hpp"
#include "util/overloaded.hpp"

namespace commands {

namespace {

// Adds `verb` to the tree. Only the verb named on the command line gets its
// arguments built: the rest of the tree costs nothing for this invocation.
template <class Args>
void add_verb(CLI::App& root, const Verb<Args>& verb, std::string_view chosen, cli::Extract<Command>& extract) {
  CLI::App* app = cli::subcommand(root, std::string(verb.text.name), std::string(verb.text.help));
  if (!verb.text.alias.empty()) app->alias(std::string(verb.text.alias));
  if (!verb.text.named(chosen)) return;
  auto args = verb.arguments(*app);
  extract = [args] { return Command{std::in_place_type<Args>, args()}; };
}

// Runs a verb's code, building the registry client first when it takes one.
template <class Args> void run_verb(const Verb<Args>& verb, const Args& args) {
  std::visit(util::overloaded{
                 [&](typename Verb<Args>::WithClient code) {
                   auto client = make_client();
                   code(client, args);
                 },
                 [&](typename Verb<Args>::Alone code) { code(args); },
             },
             verb.run);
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
  cli::json_flag(root);

  // The verb is the first word that is not a flag: the root's own options
  // take no values.
  std::string chosen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() && args[i][0] == '-') continue;
    chosen = args[i];
    break;
  }
  cli::Extract<Command> extract;
  std::apply([&](const auto&... verb) { (add_verb(root, verb, chosen, extract), ...); }, k_verbs);
  cli::parse_or_exit(root, args);
  return Cli{extract ? extract() : Command{}};
}

client::RezoClient make_client() {
  return client::RezoClient::from_config(config::Config::load());
}

void run(Cli cli) {
  // Every alternative is one row's arguments, so the row is found by type.
  std::visit([](const auto& args) { run_verb(std::get<Verb<std::decay_t<decltype(args)>>>(k_verbs), args); },
             cli.command);
}

}  // namespace commands
