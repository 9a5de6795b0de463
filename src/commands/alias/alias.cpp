#include "commands/alias/alias.hpp"
#include "cli/cli.hpp"

#include <memory>

#include "commands/verb_names.hpp"
#include "config/config.hpp"
#include "hints/hint.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"

namespace commands::alias {

namespace {

// EXPANSION is declared for help and for CLI11's bookkeeping only: it
// refuses every value, so the first expansion word finds no positional and,
// through prefix_command, moves itself and every later word verbatim to the
// subcommand's leftovers. Those leftovers are the expansion; whatever CLI11
// put there before that word shows up at the front and is sorted out here.
void take_expansion(CLI::App& sub, Set& args) {
  std::vector<std::string> rest = sub.remaining();
  std::size_t start = 0;
  // A "--" given before the first expansion word is kept by CLI11 as the
  // first leftover.
  if (!rest.empty() && rest[0] == "--") start = 1;
  // Before the first expansion word a word starting with "-" is an option;
  // an unknown one lands here and is a usage error. (Only after "--" can
  // the first expansion word itself start with "-".)
  if (start == 0 && !rest.empty() && rest[0].size() > 1 && rest[0][0] == '-')
    throw CLI::ExtrasError(sub.get_name(), std::vector<std::string>{rest[0]});
  args.expansion.assign(rest.begin() + static_cast<std::ptrdiff_t>(start), rest.end());
  if (args.expansion.empty()) throw CLI::RequiredError("EXPANSION");
}

}  // namespace

cli::Extract<AliasCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<AliasCommand> arms(verb);
  {
    auto [sub, args] = arms.add<Set>("set", "Define an alias: `alias set <name> <expansion...>`");
    cli::option(*sub, "name", args.name, "")->type_name("NAME")->required();
    sub->add_option("expansion", "The command the alias expands to, e.g. pkg list")
        ->type_name("EXPANSION...")
        ->check(CLI::Validator([](std::string&) { return std::string("kept verbatim"); }, ""));
    sub->validate_positionals();
    sub->prefix_command();
    auto* app = sub;
    auto* target = &args;
    // Runs inside parsing, so its usage errors exit with status 2.
    sub->callback([app, target] { take_expansion(*app, *target); });
  }
  arms.add<List>("list", "List defined aliases");
  {
    auto [sub, args] = arms.add<Rm>("rm", "Remove an alias");
    cli::option(*sub, "name", args.name, "")->type_name("NAME")->required();
  }
  return arms.extract();
}

std::optional<std::string> refuse_name(const std::string& name) {
  if (!name.empty() && name[0] == '-') return std::string("alias name must not start with '-'");
  // Every word the help screens name reaches a top-level verb, a hidden
  // alias ("discussion") or the help.
  if (is_verb(name) || name == "help") return "'" + name + "' is a built-in command; choose a different alias name";
  return std::nullopt;
}

void run(const AliasCommand& cmd) {
  std::visit(util::overloaded{
                 [](const Set& c) {
                   if (auto why = refuse_name(c.name)) throw util::Error(*why);
                   std::string expansion;
                   for (std::size_t i = 0; i < c.expansion.size(); ++i) {
                     if (i) expansion += ' ';
                     expansion += c.expansion[i];
                   }
                   config::Config cfg = config::Config::load();
                   cfg.set_alias(c.name, expansion);
                   cfg.save();
                   Json data = Json::object();
                   data["alias"] = c.name;
                   data["expands_to"] = expansion;
                   output::emit(std::move(data),
                                {hints::Hint::info("ALIAS_SET", "'" + c.name + "' now runs `" + expansion + "`")
                                     .with_cmd("vorn-wiki " + c.name)});
                 },
                 [](const List&) {
                   config::Config cfg = config::Config::load();
                   Json map = Json::object();
                   if (cfg.aliases)
                     for (const auto& [name, expansion] : *cfg.aliases) map[name] = expansion;
                   Json data = Json::object();
                   data["aliases"] = std::move(map);
                   output::emit(std::move(data));
                 },
                 [](const Rm& c) {
                   config::Config cfg = config::Config::load();
                   if (!cfg.aliases || cfg.aliases->erase(c.name) == 0)
                     throw util::Error("no alias named '" + c.name + "'");
                   cfg.save();
                   Json data = Json::object();
                   data["removed"] = c.name;
                   output::emit(std::move(data));
                 },
             },
             cmd.sub);
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string current;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    // Ill-formed bytes decode one at a time and are never white space.
    if (util::is_unicode_space(util::next_code_point(text, i))) {
      if (in_word) words.push_back(std::move(current));
      current.clear();
      in_word = false;
    } else {
      current.append(text, start, i - start);
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(current));
  return words;
}

std::vector<std::string> expand(std::vector<std::string> args) {
  if (args.empty()) return args;
  if (!args[0].empty() && args[0][0] == '-') return args;
  std::optional<config::Config> cfg;
  try {
    cfg = config::Config::load();
  } catch (...) {
    // The command reports a broken configuration if it needs one.
    return args;
  }
  if (!cfg->aliases) return args;
  auto it = cfg->aliases->find(args[0]);
  if (it == cfg->aliases->end()) return args;
  std::vector<std::string> words = split_words(it->second);
  if (words.empty()) return args;
  words.insert(words.end(), std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
  return words;
}

}  // namespace commands::alias
