#pragma once
// Printing the help tree: the human screens on standard output, the
// unknown-command report on standard error, or their JSON forms.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "help/model.hpp"
#include "util/json.hpp"

namespace help::render {

/// The root screen (with every pillar's verbs when `all`), or the whole
/// tree as JSON, on standard output.
void root(bool all, bool json);

/// One pillar's screen or JSON on standard output; an unknown name prints
/// the root screen instead.
void pillar(std::string_view name, bool json);

/// One row per verb on standard output, each starting with `indent`.
void print_verbs(const std::vector<model::Verb>& verbs, std::string_view indent);

/// The unknown-command report (text or error envelope) on standard error.
void unknown_command(std::string_view word, const std::optional<std::string>& suggestion, bool json);

/// `text` filled on the right with spaces to `width` characters (code
/// points, not bytes); a longer text is returned whole.
std::string pad(std::string_view text, std::size_t width);

/// The JSON form of a verb: name, summary, analog, avail.
Json to_json(const model::Verb& verb);

/// The JSON form of a pillar: name, summary, analog, verbs.
Json to_json(const model::Pillar& pillar);

}  // namespace help::render
