#pragma once
// The one layer over CLI11 that every verb module builds its arguments
// with. It fixes CLI11's gaps once: repeated options are errors, integers
// are decimal only, every level accepts --json, parse failures exit 2.
//
// Two kinds of value: text (the default) must be valid UTF-8, or the
// command line is refused; a path (`path`) is kept as the operating system
// passed it, byte for byte. Words kept verbatim for a verb (catch-all words,
// trailing message words) are text.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/fwd.hpp"

namespace cli {

/// Accepts --json (once) on `app`; JSON mode is decided before parsing.
void json_flag(CLI::App& app);

/// A configured subcommand: help flag, --json, no version flag.
CLI::App* subcommand(CLI::App& parent, const std::string& name, const std::string& help);

/// An on/off flag; given twice is an error.
CLI::Option* flag(CLI::App& app, const std::string& names, bool& target, const std::string& help);

/// A single-valued text option or positional; given twice is an error.
CLI::Option* option(CLI::App& app, const std::string& names, std::string& target, const std::string& help);
CLI::Option* option(CLI::App& app, const std::string& names, std::optional<std::string>& target,
                    const std::string& help);

/// A file or folder path, kept byte for byte; an empty value is refused.
CLI::Option* path(CLI::App& app, const std::string& names, std::optional<std::filesystem::path>& target,
                  const std::string& help);

/// The required page-reference positional, shown as REFERENCE. Its id, the
/// name usage lines and the missing-argument error use, is "reference"
/// unless given (the `pkg` verbs use the value name, "REFERENCE").
/// Like every required positional, it is checked once parsing is done, so
/// a greedy option before it takes every word (`--files a team/site` leaves
/// it missing) and help still shows it as required.
CLI::Option* reference(CLI::App& app, std::string& target, const std::string& id = "reference");

/// A repeatable text option, or a positional taking every remaining word.
CLI::Option* list(CLI::App& app, const std::string& names, std::vector<std::string>& target, const std::string& help);

/// A decimal unsigned integer (no sign, no 0x, no leading zeros beyond
/// "0" itself being... decimal digits only).
CLI::Option* number(CLI::App& app, const std::string& names, std::optional<std::uint64_t>& target,
                    const std::string& help);
CLI::Option* number(CLI::App& app, const std::string& names, std::uint64_t& target, const std::string& help);

/// Lets `opt` take a separate word beginning with "-" as its value
/// (`--adjust -50`); every other option refuses such a word.
CLI::Option* dash_value(CLI::Option* opt);

/// One word of a fixed set, with its help text (may be empty).
template <class E> struct Word {
  const char* word;
  E value;
  const char* help;
};

/// A single-valued option whose value must be one of `words`, matched
/// exactly; the help lists the words in order, and a rejection names the
/// option and every word.
template <class E>
CLI::Option* choice(CLI::App& app, const std::string& names, const std::string& value_name, std::optional<E>& target,
                    std::vector<Word<E>> words, std::string help) {
  std::string listed;
  std::string described;
  for (const auto& w : words) {
    listed += listed.empty() ? "" : ", ";
    listed += w.word;
    described += described.empty() ? "" : ", ";
    described += w.word;
    if (*w.help) described += std::string(" (") + w.help + ")";
  }
  help += (help.empty() ? "" : "\n") + std::string("[possible values: ") + described + "]";
  std::string option_name = names.substr(names.rfind(',') + 1);
  auto check = [words, listed, option_name, value_name](std::string& v) -> std::string {
    for (const auto& w : words)
      if (v == w.word) return {};
    return "invalid value '" + v + "' for '" + option_name + " <" + value_name + ">'\n  [possible values: " + listed +
           "]";
  };
  return app
      .add_option_function<std::string>(
          names,
          [&target, words](const std::string& v) {
            for (const auto& w : words)
              if (v == w.word) target = w.value;
          },
          help)
      ->type_name(value_name)
      ->check(CLI::Validator(check, ""))
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

/// Parses decimal digits only; nullopt otherwise.
std::optional<std::uint64_t> parse_decimal(const std::string& text);

/// Collects a verb's subcommands and turns the one that was parsed into
/// the verb's value type `Cmd` (constructible from each argument struct).
/// The verb requires one of them: without one there is no value to return
/// (a verb whose subcommand is optional relaxes that after adding them).
template <class Cmd> class Arms {
public:
  explicit Arms(CLI::App& parent) : parent_(parent) { parent_.require_subcommand(1); }

  /// Adds subcommand `name`; returns it and the struct its options bind to.
  template <class Args> std::pair<CLI::App*, Args&> add(const std::string& name, const std::string& help) {
    auto args = std::make_shared<Args>();
    CLI::App* sub = subcommand(parent_, name, help);
    arms_.push_back({sub, [args]() { return Cmd{*args}; }});
    return {sub, *args};
  }

  /// Adds the subcommand named by the argument struct's own `Args::word`.
  template <class Args> std::pair<CLI::App*, Args&> add(const std::string& help) { return add<Args>(Args::word, help); }

  /// Adds subcommand `sub`, made by the caller, whose value `make` builds.
  void add(CLI::App* sub, std::function<Cmd()> make) { arms_.push_back({sub, std::move(make)}); }

  /// The extraction; call after parsing.
  Extract<Cmd> extract() {
    auto arms = arms_;
    return [arms]() -> Cmd {
      for (const auto& [app, make] : arms)
        if (app->parsed()) return make();
      throw CLI::RequiredError("a subcommand is required but one was not provided");
    };
  }

private:
  CLI::App& parent_;
  std::vector<std::pair<CLI::App*, std::function<Cmd()>>> arms_;
};

/// Parses `args` (program name first, every word as the operating system
/// passed it) against `root`. Help and version print on stdout and exit 0;
/// rejections, invalid UTF-8 in a text value among them, print on stderr
/// and exit 2; a verb that needs a subcommand given alone prints its help
/// on stderr and exits 2. Adds the `help` word below every command with
/// subcommands. Keeps no state between calls.
void parse_or_exit(CLI::App& root, std::vector<std::string> args);

}  // namespace cli
