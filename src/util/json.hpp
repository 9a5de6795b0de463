#pragma once
// One JSON type for the whole program: objects keep insertion order, which
// is the key order users and agents see.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

using Json = nlohmann::ordered_json;

namespace util {

/// Pretty form used for every printed document: two-space indent; invalid
/// UTF-8 in strings is replaced, never thrown.
std::string dump_pretty(const Json& value);

/// Compact form (request bodies, messages).
std::string dump_compact(const Json& value);

/// Parses one JSON value; trailing white space allowed. Throws util::Error
/// carrying the reader's message.
Json parse_json(const std::string& text);

/// Like parse_json but returns nullopt instead of throwing.
std::optional<Json> try_parse_json(const std::string& text);

/// A non-negative integer JSON number, else nullopt.
std::optional<unsigned long long> as_unsigned(const Json& value);

/// The value of `key` when `object` is an object holding a string there.
std::optional<std::string> string_at(const Json& object, const char* key);

}  // namespace util
