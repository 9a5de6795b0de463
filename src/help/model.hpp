#pragma once
// The help tree: fixed data compiled into the program. Nothing is built
// until a caller asks for it, so start-up pays nothing for it.
#include <string_view>
#include <vector>

namespace help::model {

/// Whether the server side of a verb is deployed.
enum class Availability { live, pending };

/// The analog text of a row that has no familiar equivalent (one em dash).
inline constexpr std::string_view k_no_analog = "\u2014";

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

/// The 11 pillars with their verbs, in display order; a fresh list per call.
std::vector<Pillar> pillars();

/// The cross-cutting top-level verbs as one pillar named "meta"; fresh per call.
Pillar meta();

}  // namespace help::model
