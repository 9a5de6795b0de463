#pragma once
// The words and texts of the top-level verbs, without their code: what the
// help screens and the alias refusal read. Includes no verb module, so that
// readers of names pay nothing for the modules (and `help/`, which never
// includes a module, may read it). The rows themselves are the table of
// verbs (`commands/verbs.hpp`), one per verb, each holding one `VerbText`.
#include <span>
#include <string_view>

namespace commands {

/// The analog text of a help row that has no familiar equivalent (one em dash).
inline constexpr std::string_view k_no_analog = "\u2014";

/// Where a top-level verb is listed on the help screens.
enum class Shown {
  pillar,  // a group of its own, with its subcommands listed under it
  meta,    // one line among the cross-cutting verbs
};

/// A top-level verb as the help screens show it.
struct HelpRow {
  Shown group;
  int at;                    // its place among the verbs of `group`, from 0 (the parser's order differs)
  std::string_view summary;  // one line, for people and agents
  std::string_view analog;   // a familiar equivalent command, or k_no_analog
  bool pending = false;      // the server side is not deployed yet
};

/// A top-level verb's words and texts.
struct VerbText {
  std::string_view name;  // the word the command line takes
  std::string_view help;  // the parser's own help text
  HelpRow shown;
  std::string_view alias = {};  // a second word for the verb, left out of help listings; empty: none

  /// True for the verb's word or its alias.
  constexpr bool named(std::string_view word) const { return word == name || (!alias.empty() && word == alias); }
};

/// Every top-level verb, in the parser's order.
std::span<const VerbText> verb_texts();

/// True when `word` names a top-level verb (a hidden alias included).
bool is_verb(std::string_view word);

}  // namespace commands
