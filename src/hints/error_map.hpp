#pragma once
// Advice derived from failures: error texts, HTTP statuses, server codes.
#include <cstdint>
#include <optional>
#include <string>

#include "hints/hint.hpp"
#include "util/json.hpp"

namespace hints::error_map {

/// Empty or exactly one hint, from the error text.
Hints from_error(const std::string& text);

/// Hints for an unwanted HTTP reply.
Hints from_response(std::uint16_t status, const Json& body);

/// The hint for a server error code, if the code is known.
std::optional<Hint> from_server_code(const std::string& code, const std::optional<Json>& data, std::uint16_t status);

/// The data's `key` as text when it is a scalar.
std::optional<std::string> scalar(const std::optional<Json>& data, const std::string& key);

/// A list of texts joined, when the value is such a list.
std::optional<std::string> string_list(const std::optional<Json>& value);

}  // namespace hints::error_map
