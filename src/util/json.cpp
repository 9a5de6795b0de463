#include "util/json.hpp"

#include "util/error.hpp"

namespace util {

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_json(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw Error(e.what());
  }
}

std::optional<Json> try_parse_json(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<unsigned long long> as_unsigned(const Json& value) {
  if (value.is_number_unsigned()) return value.get<unsigned long long>();
  if (value.is_number_integer()) {
    auto v = value.get<long long>();
    if (v >= 0) return static_cast<unsigned long long>(v);
  }
  return std::nullopt;
}

std::optional<std::string> string_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace util
