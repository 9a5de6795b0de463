#pragma once
// The YAML front matter at the top of SKILL.md files: cut out, read strictly
// (YAML, core-schema scalars) or tolerantly (line based), and repaired.
#include <optional>
#include <string>
#include <string_view>

namespace YAML {
class Node;
}

namespace core::lint {

struct FmReport {
  std::optional<std::string> name;         // trimmed, non-empty text value
  std::optional<std::string> description;  // same rules
  bool strict_yaml = false;                // the body parsed as YAML, whatever its shape
};

/// The text between an opening "---" at the very first byte (its line end
/// dropped) and the first line feed followed by "---"; absent otherwise.
std::optional<std::string_view> frontmatter_body(std::string_view text);

/// name and description of the front matter, strictly when the body parses
/// as a YAML mapping, else tolerantly; absent without a body.
std::optional<FmReport> analyze_frontmatter(std::string_view text);

/// A mapping's `key` when it holds (under any tags) a text that is not empty
/// once trimmed; plain scalars resolve by the core schema, so `5`, `true`
/// and `~` are not texts. `source` is the text `value` was parsed from: a
/// quoted or block scalar under a local tag is a text however it reads.
std::optional<std::string> yaml_field(const YAML::Node& value, const std::string& key, std::string_view source);

/// The first unindented "key:" line's inline value (quotes of the same kind
/// stripped) or its indented block, lines joined by single blanks.
std::optional<std::string> tolerant_field(std::string_view body, std::string_view key);

/// The file with every unquoted name/description value holding ": "
/// rewritten as a ">-" block scalar; absent when the body already parses
/// or nothing needed rewriting. The text from the closing delimiter on is
/// kept byte for byte.
std::optional<std::string> fix_frontmatter(std::string_view text);

}  // namespace core::lint
