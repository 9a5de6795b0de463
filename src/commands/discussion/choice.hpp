#pragma once
// A single-valued option whose value must be one word of a fixed set,
// matched exactly. Included only by argument-tree sources (it pulls in CLI11).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.hpp"

namespace commands::discussion::choice {

/// One word of the set, with its help text (may be empty).
template <class E>
struct Word {
  const char* word;
  E value;
  const char* help;
};

/// Adds `names` taking one of `words` into `target`; the help lists the
/// words in order, and a rejection names the option and every word.
template <class E>
CLI::Option* option(CLI::App& app, const std::string& names, const std::string& value_name,
                    std::optional<E>& target, std::vector<Word<E>> words, std::string help) {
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

}  // namespace commands::discussion::choice
