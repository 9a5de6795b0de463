#pragma once
// The help tree: fixed data compiled into the program. Nothing is built
// until a caller asks for it, so start-up pays nothing for it. The
// top-level lines (pillars and cross-cutting verbs) are the table of verbs'
// own texts; the subcommand lines of each pillar are kept here.
#include <string_view>
#include <vector>

#include "commands/verb_names.hpp"

namespace help::model {

/// Whether the server side of a verb is deployed.
enum class Availability { live, pending };

/// The analog text of a row that has no familiar equivalent (one em dash).
inline constexpr std::string_view k_no_analog = commands::k_no_analog;

/// One help row.
struct Verb {
  std::string_view name;     // the command word, as the command line takes it
  std::string_view summary;  // one-line description
  std::string_view analog;   // a familiar equivalent command, or k_no_analog
  Availability avail;
};

/// One group of verbs.
struct Pillar {
  std::string_view name;
  std::string_view summary;
  std::string_view analog;
  std::vector<Verb> verbs;  // in display order
};

/// The top-level verbs shown as pillars, each with its subcommands, in
/// display order; a fresh list per call.
std::vector<Pillar> pillars();

/// The cross-cutting top-level verbs as one pillar named "meta", in display
/// order; fresh per call.
Pillar meta();

}  // namespace help::model
