#include "cli/cli.hpp"

#include <iostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/exit.hpp"
#include "util/text.hpp"

namespace cli {

void json_flag(CLI::App& app) {
  // The mode itself was decided from the raw arguments before parsing, so
  // the value is not read.
  app.add_flag("--json")
      ->description("Emit a machine-readable JSON envelope { status, data, hints[] }")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

namespace {

// What the layer notes on an option for its checks after parsing. A note is
// an inactive validator (it never runs and shows nothing in help) named
// after it, so each tree carries its own notes and nothing outlives a parse.
const char* const k_path_kind = "vorn:path-kind";    // the value is a path, not text
const char* const k_dash_value = "vorn:dash-value";  // a separate "-"-led word may be the value

CLI::Option* note(CLI::Option* opt, const char* name) {
  CLI::Validator marker([](std::string&) { return std::string(); }, "", name);
  marker.active(false);
  return opt->check(std::move(marker));
}

bool noted(CLI::Option* opt, const char* name) {
  try {
    opt->get_validator(name);
    return true;
  } catch (const CLI::OptionNotFound&) {
    return false;
  }
}

std::string check_decimal(const std::string& v) {
  if (!parse_decimal(v)) return "invalid digit found in string: " + v;
  return {};
}

}  // namespace

std::optional<std::uint64_t> parse_decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

CLI::Option* dash_value(CLI::Option* opt) {
  return note(opt, k_dash_value);
}

CLI::App* subcommand(CLI::App& parent, const std::string& name, const std::string& help) {
  CLI::App* sub = parent.add_subcommand(name, help);
  sub->set_version_flag();
  json_flag(*sub);
  return sub;
}

CLI::Option* flag(CLI::App& app, const std::string& names, bool& target, const std::string& help) {
  return app.add_flag(names, target, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* option(CLI::App& app, const std::string& names, std::string& target, const std::string& help) {
  return app.add_option(names, target, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* option(CLI::App& app, const std::string& names, std::optional<std::string>& target,
                    const std::string& help) {
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& v) { target = v; }, help)
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* path(CLI::App& app, const std::string& names, std::optional<std::filesystem::path>& target,
                  const std::string& help) {
  auto* opt =
      app.add_option_function<std::string>(
             names, [&target](const std::string& v) { target = std::filesystem::path(v); }, help)
          ->check(CLI::Validator(
              [](const std::string& v) { return v.empty() ? std::string("a value is required") : std::string(); }, ""))
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  return note(opt, k_path_kind);
}

CLI::Option* reference(CLI::App& app, std::string& target, const std::string& id) {
  return option(app, id, target, "")->type_name("REFERENCE")->required();
}

CLI::Option* list(CLI::App& app, const std::string& names, std::vector<std::string>& target, const std::string& help) {
  return app.add_option(names, target, help);
}

CLI::Option* number(CLI::App& app, const std::string& names, std::optional<std::uint64_t>& target,
                    const std::string& help) {
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& v) { target = *parse_decimal(v); }, help)
      ->check(CLI::Validator(check_decimal, "NUMBER"))
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* number(CLI::App& app, const std::string& names, std::uint64_t& target, const std::string& help) {
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& v) { target = *parse_decimal(v); }, help)
      ->check(CLI::Validator(check_decimal, "NUMBER"))
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

namespace {

CLI::App* find_sub(CLI::App& app, const std::string& name) {
  for (CLI::App* s : app.get_subcommands([](CLI::App*) { return true; }))
    if (s->check_name(name)) return s;
  return nullptr;
}

void add_help_words(CLI::App& app) {
  auto subs = app.get_subcommands([](CLI::App*) { return true; });
  if (subs.empty()) return;
  for (CLI::App* s : subs) add_help_words(*s);
  if (find_sub(app, "help")) return;
  CLI::App* h = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  h->set_version_flag();
  h->allow_extras();
}

CLI::App* deepest_parsed(CLI::App* app) {
  for (CLI::App* s : app->get_subcommands()) return deepest_parsed(s);
  return app;
}

// The full command path ("vorn-rezo pkg install") for usage lines.
std::string path_of(const CLI::App* app) {
  std::string path = app->get_name();
  for (const CLI::App* p = app->get_parent(); p; p = p->get_parent()) path = p->get_name() + " " + path;
  return path;
}

// Required positionals, held back from CLI11 for one parse. CLI11 makes a
// greedy option (`--files`, `--add`) stop short of words it keeps for a
// required positional still unfilled, so `--files a.md team/site` would
// take team/site as the reference. Here they are optional while CLI11
// parses, checked once it is done, and shown as required in help.
class Requirements {
public:
  explicit Requirements(CLI::App& root) { hold_back(root); }

  /// Marks them required again, so help shows them so.
  void restore() const {
    for (const auto& [app, opt] : held_) opt->required();
  }

  /// Refuses a parsed command that lacks one of them.
  void check() const;

private:
  void hold_back(CLI::App& app) {
    for (CLI::Option* opt : app.get_options())
      if (opt->get_positional() && opt->get_required()) {
        opt->required(false);
        held_.emplace_back(&app, opt);
      }
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) hold_back(*sub);
  }

  std::vector<std::pair<CLI::App*, CLI::Option*>> held_;
};

[[noreturn]] void print_help_of(CLI::App* app, std::ostream& os, int status) {
  // App::help() would delegate to the parsed subcommand; format this one.
  std::string prev;
  if (app->get_parent()) {
    prev = path_of(app->get_parent());
  }
  os << app->get_formatter()->make_help(app, prev.empty() ? app->get_name() : prev + " " + app->get_name(),
                                        CLI::AppFormatMode::Normal);
  util::exit_now(status);
}

[[noreturn]] void reject(CLI::App* at, const std::string& message) {
  std::cerr << "error: " << message << "\n\nUsage: " << path_of(at) << " [OPTIONS]";
  if (!at->get_subcommands([](CLI::App*) { return true; }).empty()) std::cerr << " <COMMAND>";
  std::cerr << "\n\nFor more information, try '--help'.\n";
  util::exit_now(2);
}

void Requirements::check() const {
  for (const auto& [app, opt] : held_)
    if (app->parsed() && opt->count() == 0)
      reject(app, "the following required argument was not provided: " + opt->get_name());
}

// The command and every subcommand parsed below it, outermost first.
std::vector<CLI::App*> parsed_chain(CLI::App* root) {
  std::vector<CLI::App*> chain{root};
  for (std::size_t i = 0; i < chain.size(); ++i)
    for (CLI::App* sub : chain[i]->get_subcommands()) chain.push_back(sub);
  return chain;
}

// Every value is text unless declared a path: text must be valid UTF-8,
// and so must every word a command keeps verbatim.
void reject_invalid_text(CLI::App* root) {
  for (CLI::App* app : parsed_chain(root)) {
    for (CLI::Option* opt : app->get_options()) {
      if (opt->count() == 0 || noted(opt, k_path_kind)) continue;
      for (const auto& value : opt->results())
        if (!util::is_utf8(value)) reject(app, "invalid UTF-8 in the value of '" + opt->get_name() + "'");
    }
    for (const auto& word : app->remaining())
      if (!util::is_utf8(word)) reject(app, "invalid UTF-8 in an argument");
  }
}

// Where each word of the command line stands, up to a "--" separator, so
// the checks below look a word up instead of rescanning the line for every
// value: one pass to build, then work in proportion to the line.
class WordIndex {
public:
  explicit WordIndex(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
      std::string_view w = args[i];
      at_[w].push_back(i);
      if (auto eq = w.find('='); w.rfind("--", 0) == 0 && eq != std::string_view::npos)
        attached_.insert(w.substr(2, eq - 2));
    }
  }
  /// Where `word` stands as a word of its own.
  const std::vector<std::size_t>& positions(std::string_view word) const {
    static const std::vector<std::size_t> none;
    auto it = at_.find(word);
    return it == at_.end() ? none : it->second;
  }
  /// Whether some word is "--NAME=..." (a value attached to a long name).
  bool attached(std::string_view name) const { return attached_.count(name) > 0; }

private:
  std::unordered_map<std::string_view, std::vector<std::size_t>> at_;
  std::unordered_set<std::string_view> attached_;
};

// CLI11 takes a separate word such as "-5" or "-x" as a value or a
// positional; here a value that begins with "-" must be attached
// ("--body=-x"), or follow a "--" separator.
void reject_dash_values(CLI::App* root, const std::vector<std::string>& args, const WordIndex& words) {
  for (CLI::App* app : parsed_chain(root))
    for (CLI::Option* opt : app->get_options()) {
      if (opt->count() == 0 || opt->get_expected_max() == 0 || noted(opt, k_dash_value)) continue;
      std::unordered_set<std::string_view> seen;  // each distinct value is looked up once
      for (const auto& value : opt->results()) {
        if (value.size() < 2 || value[0] != '-' || !seen.insert(value).second) continue;
        for (std::size_t i : words.positions(value)) {
          bool after_name = opt->get_positional() || (i > 1 && args[i - 1][0] == '-' && opt->check_name(args[i - 1]));
          if (after_name) reject(app, "unexpected argument '" + value + "' found");
        }
      }
    }
}

// CLI11 lets a flag take "=true"/"=false"; an on/off flag takes no value.
void reject_flag_values(CLI::App* root, const WordIndex& words) {
  for (CLI::App* app : parsed_chain(root))
    for (const CLI::Option* opt : app->get_options()) {
      if (opt->count() == 0 || opt->get_expected_max() != 0) continue;
      for (const auto& lname : opt->get_lnames())
        if (words.attached(lname)) reject(app, "unexpected value for flag '--" + lname + "'");
    }
}

// "--note=" means an empty value; CLI11 would take the next word instead.
// Words a verb keeps verbatim (every word from the first positional of a
// verb that takes the rest of the line, as `alias set` does) stay as typed.
std::vector<std::string> split_empty_values(CLI::App& root, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  CLI::App* at = &root;
  bool literal = false;
  for (const auto& w : words) {
    if (!literal && w == "--") {
      literal = true;
    } else if (!literal && w.size() > 3 && w.rfind("--", 0) == 0 && w.back() == '=' && w.find('=') == w.size() - 1) {
      out.push_back(w.substr(0, w.size() - 1));
      out.emplace_back();
      continue;
    } else if (!literal && !w.empty() && w[0] != '-') {
      if (CLI::App* sub = find_sub(*at, w))
        at = sub;
      else if (at->get_prefix_command())
        literal = true;
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace

void parse_or_exit(CLI::App& root, std::vector<std::string> args) {
  add_help_words(root);
  Requirements required(root);
  std::string name = args.empty() ? std::string("vorn-wiki") : args.front();
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  root.name(name);
  std::vector<std::string> rest =
      split_empty_values(root, std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
  std::reverse(rest.begin(), rest.end());  // CLI11 consumes from the back
  try {
    root.parse(rest);
  } catch (const CLI::CallForHelp&) {
    required.restore();
    print_help_of(deepest_parsed(&root), std::cout, 0);
  } catch (const CLI::CallForAllHelp&) {
    required.restore();
    print_help_of(deepest_parsed(&root), std::cout, 0);
  } catch (const CLI::ParseError& e) {
    CLI::App* at = deepest_parsed(&root);
    // A verb that needs a subcommand, given with nothing after it, shows
    // its help where the error would go.
    if (at != &root && !args.empty() && (args.back() == at->get_name() || at->check_name(args.back())) &&
        at->get_require_subcommand_min() > 0 && at->get_subcommands().empty()) {
      required.restore();
      print_help_of(at, std::cerr, 2);
    }
    reject(at, e.what());
  }
  reject_invalid_text(&root);
  required.check();
  const WordIndex words(args);
  reject_dash_values(&root, args, words);
  reject_flag_values(&root, words);
  CLI::App* at = deepest_parsed(&root);
  if (at->get_name() == "help" && at->get_parent()) {
    CLI::App* target = at->get_parent();
    for (const auto& word : at->remaining()) {
      CLI::App* next = find_sub(*target, word);
      if (!next) reject(target, "unrecognized subcommand '" + word + "'");
      target = next;
    }
    required.restore();
    print_help_of(target, std::cout, 0);
  }
}

}  // namespace cli
