#include "core/lint/frontmatter.hpp"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <vector>

#include "util/text.hpp"

namespace core::lint {

namespace {

constexpr std::array<std::string_view, 6> k_block_indicators = {">", "|", ">-", "|-", ">+", "|+"};

bool is_block_indicator(std::string_view s) {
  for (auto b : k_block_indicators)
    if (s == b) return true;
  return false;
}

std::vector<std::string_view> body_lines(std::string_view body) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

bool starts_with_ws(std::string_view s) {
  return !s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\f' || s[0] == '\v');
}

// A plain (untagged, unquoted) scalar is a text only when the YAML 1.2 core
// schema does not resolve it to null, a boolean, an integer or a float.
bool plain_scalar_is_text(const std::string& s) {
  static const RE2 k_null("null|Null|NULL|~|");
  static const RE2 k_bool("true|True|TRUE|false|False|FALSE");
  static const RE2 k_int("[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+");
  static const RE2 k_float(
      R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN))");
  return !RE2::FullMatch(s, k_null) && !RE2::FullMatch(s, k_bool) && !RE2::FullMatch(s, k_int) &&
         !RE2::FullMatch(s, k_float);
}

// Whether the scalar under a node's properties (tags, anchors) is written
// quoted or as a block in `source`, read at the node's mark: yaml-cpp keeps
// that only as the non-specific tag "!", which an explicit tag replaces.
// nullopt when the source at the mark is not the properties it should be.
std::optional<bool> written_non_plain(const YAML::Node& node, std::string_view source) {
  // yaml-cpp skips a leading byte-order mark without counting it.
  std::size_t p = static_cast<std::size_t>(node.Mark().pos);
  if (source.substr(0, 3) == "\xEF\xBB\xBF") p += 3;
  if (p >= source.size() || (source[p] != '!' && source[p] != '&')) return std::nullopt;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (p < source.size()) {
    char c = source[p];
    if (c == '!' || c == '&') {  // a property runs up to white space
      while (p < source.size() && !blank(source[p])) ++p;
    } else if (blank(c)) {
      ++p;
    } else if (c == '#' && blank(source[p - 1])) {  // a comment runs to the line end
      while (p < source.size() && source[p] != '\n') ++p;
    } else {
      return c == '"' || c == '\'' || c == '|' || c == '>';
    }
  }
  return std::nullopt;
}

bool scalar_is_text(const YAML::Node& node, std::string_view source) {
  const std::string& tag = node.Tag();
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return true;  // quoted, or explicitly a string
  if (tag.rfind("tag:yaml.org,2002:", 0) == 0) return false;      // !!int, !!bool, !!null, !!float...
  // A local tag wraps the value as written: "5" stays a text, 5 a number.
  if (tag != "?" && written_non_plain(node, source).value_or(false)) return true;
  return plain_scalar_is_text(node.Scalar());
}

std::optional<YAML::Node> parse(std::string_view body) {
  try {
    return YAML::Load(std::string(body));
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string_view> frontmatter_body(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 3) != "---") return std::nullopt;
  std::string_view rest = text.substr(3);
  if (rest.substr(0, 2) == "\r\n")
    rest.remove_prefix(2);
  else if (rest.substr(0, 1) == "\n")
    rest.remove_prefix(1);
  std::size_t close = rest.find("\n---");
  if (close == std::string_view::npos) return std::nullopt;
  return rest.substr(0, close);
}

std::optional<std::string> yaml_field(const YAML::Node& value, const std::string& key, std::string_view source) {
  if (!value.IsMap()) return std::nullopt;
  for (const auto& entry : value) {
    if (!entry.first.IsScalar() || entry.first.Scalar() != key) continue;
    // yaml-cpp keeps the tag on the node itself: no wrapper to unwrap.
    const YAML::Node& v = entry.second;
    if (!v.IsScalar() || !scalar_is_text(v, source)) return std::nullopt;
    std::string trimmed = util::trim_unicode(v.Scalar());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }
  return std::nullopt;
}

std::optional<std::string> tolerant_field(std::string_view body, std::string_view key) {
  auto lines = body_lines(body);
  std::string prefix = std::string(key) + ":";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].substr(0, prefix.size()) != prefix) continue;
    std::string rest = util::trim_unicode(lines[i].substr(prefix.size()));
    if (!rest.empty() && !is_block_indicator(rest)) {
      if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front()) {
        std::string inner = rest.substr(1, rest.size() - 2);
        if (inner.empty()) return std::nullopt;
        return inner;
      }
      return rest;
    }
    std::vector<std::string> taken;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (util::trim_unicode(lines[j]).empty()) continue;
      if (!starts_with_ws(lines[j])) break;
      taken.push_back(util::trim_unicode(lines[j]));
    }
    std::string joined = util::trim_unicode(util::join(taken, " "));
    if (joined.empty()) return std::nullopt;
    return joined;
  }
  return std::nullopt;
}

std::optional<FmReport> analyze_frontmatter(std::string_view text) {
  auto body = frontmatter_body(text);
  if (!body) return std::nullopt;
  FmReport report;
  auto doc = parse(*body);
  report.strict_yaml = doc.has_value();
  if (doc && doc->IsMap()) {
    report.name = yaml_field(*doc, "name", *body);
    report.description = yaml_field(*doc, "description", *body);
  } else {
    report.name = tolerant_field(*body, "name");
    report.description = tolerant_field(*body, "description");
  }
  return report;
}

std::optional<std::string> fix_frontmatter(std::string_view text) {
  auto body = frontmatter_body(text);
  if (!body || parse(*body)) return std::nullopt;
  std::vector<std::string> out;
  bool rewritten = false;
  for (std::string_view line : body_lines(*body)) {
    std::string_view key;
    if (line.substr(0, 5) == "name:")
      key = "name";
    else if (line.substr(0, 12) == "description:")
      key = "description";
    if (key.empty()) {
      out.emplace_back(line);
      continue;
    }
    std::string rest = util::trim_unicode(line.substr(key.size() + 1));
    bool fix = !rest.empty() && !is_block_indicator(rest) && rest.front() != '"' && rest.front() != '\'' &&
               rest.find(": ") != std::string::npos;
    if (!fix) {
      out.emplace_back(line);
      continue;
    }
    out.push_back(std::string(key) + ": >-");
    out.push_back("  " + rest);
    rewritten = true;
  }
  if (!rewritten) return std::nullopt;
  // The body is a view into `text`; the closing delimiter's line feed follows it.
  std::size_t tail = static_cast<std::size_t>(body->data() + body->size() - text.data());
  return "---\n" + util::join(out, "\n") + std::string(text.substr(tail));
}

}  // namespace core::lint
