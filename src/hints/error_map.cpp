#include "hints/error_map.hpp"

// Placeholder seams: the full mapping tables land with the error-hints work.
namespace hints::error_map {

Hints from_error(const std::string&) { return {}; }
Hints from_response(std::uint16_t, const Json&) { return {}; }
std::optional<Hint> from_server_code(const std::string&, const std::optional<Json>&, std::uint16_t) { return std::nullopt; }
std::optional<std::string> scalar(const std::optional<Json>&, const std::string&) { return std::nullopt; }
std::optional<std::string> string_list(const std::optional<Json>&) { return std::nullopt; }

}  // namespace hints::error_map
