/*
 * Parses, prints and reads JSON values. parse_json and try_parse_json_keeping run the library's
 * reader through sax_parse_tracked into DepthLimitedBuilder, which builds the tree but refuses any
 * container past k_max_json_depth; the offset tracked meanwhile turns a refusal into a "line,
 * column" message. The getters below treat a non-object, a null pointer or an empty optional as
 * having no members, so lookups can be chained without checks.
 */
#include "util/json.hpp"

#include <algorithm>

#include "util/error.hpp"
#include "util/json_keep.hpp"

namespace util {

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
  // An indent of -1 prints the whole document on one line.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The library's tree builder, refusing to open a container beyond the
// depth limit.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
  // Passing true makes the library's builder throw on a syntax error, so parse_json and
  // try_parse_json_keeping catch those as exceptions; a false result from the reader then comes
  // from a refused container.
  explicit DepthLimitedBuilder(Json& result) : Base(result, true) {}
  // Refusing makes the reader stop at once, before the container is opened, so no matching end
  // call follows a refusal.
  bool start_object(std::size_t n) { return deeper() && Base::start_object(n); }
  bool start_array(std::size_t n) { return deeper() && Base::start_array(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool too_deep() const { return too_deep_; }

private:
  bool deeper() {
    // With the limit of 512, the 512th nested opening still passes and the 513th sets too_deep_.
    if (++depth_ <= k_max_json_depth) return true;
    too_deep_ = true;
    return false;
  }
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

std::string line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start);
}

Json parse_json(const std::string& text) {
  Json root;
  DepthLimitedBuilder builder(root);
  std::size_t offset = 0;
  try {
    if (sax_parse_tracked(text, builder, offset)) return root;
  } catch (const Json::exception& e) {
    throw Error(e.what());
  }
  // The offset is where the reader stood when the builder refused.
  if (builder.too_deep())
    throw Error("nesting deeper than " + std::to_string(k_max_json_depth) + " levels at " + line_column(text, offset));
  throw Error("invalid JSON at " + line_column(text, offset));
}

std::optional<Json> try_parse_json(const std::string& text) {
  try {
    return parse_json(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<Json> try_parse_json_keeping(const std::string& text, const std::vector<std::string>& keep) {
  Json root;
  DepthLimitedBuilder builder(root);
  KeptMembers<DepthLimitedBuilder> kept(builder, keep);
  std::size_t offset = 0;
  try {
    // The reader feeds KeptMembers, which forwards to the builder only what it keeps, so skipped
    // members are never built.
    if (!sax_parse_tracked(text, kept, offset)) return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  // A value that is not an object reached the builder not at all.
  if (root.is_null()) root = Json::object();
  return root;
}

std::optional<unsigned long long> as_unsigned(const Json& value) {
  if (value.is_number_unsigned()) return value.get<unsigned long long>();
  // A non-negative number held as signed, as one built in code from a signed integer is, still
  // counts.
  if (value.is_number_integer()) {
    auto v = value.get<long long>();
    if (v >= 0) return static_cast<unsigned long long>(v);
  }
  return std::nullopt;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* member(const Json* object, const char* key) {
  return object ? member(*object, key) : nullptr;
}

const Json* member(const std::optional<Json>& object, const char* key) {
  return object ? member(*object, key) : nullptr;
}

Json member_or(const Json& object, const char* key, Json fallback) {
  const Json* m = member(object, key);
  // The fallback is moved out only when the member is absent.
  return m ? *m : std::move(fallback);
}

bool is_text(const Json* value) {
  return value && value->is_string();
}

std::optional<std::string> string_at(const Json& object, const char* key) {
  const Json* m = member(object, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<std::string> string_at(const Json* object, const char* key) {
  return object ? string_at(*object, key) : std::nullopt;
}

bool flag_at(const Json& object, const char* key) {
  const Json* m = member(object, key);
  // A member of another type, such as the string "true", reads as false.
  return m && m->is_boolean() && m->get<bool>();
}

}  // namespace util
