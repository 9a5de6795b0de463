#pragma once
// Every command ends through exactly one of these.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "hints/hint.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace output {

/// Process-wide JSON-mode switch; set once by the main body before parsing.
extern std::atomic<bool> JSON_MODE;

/// Prints the envelope; never exits.
void print_envelope(const std::string& status, Json data, hints::Hints hints, bool to_stderr);

/// Success: "ok" on stdout with the caller's hints plus the catalog's.
void emit(Json data, hints::Hints hints = {});

/// The hints for an unwanted HTTP reply: error map first, then the
/// server's own hints whose codes are new.
hints::Hints error_hints(std::uint16_t status, const Json& body);

/// Unwanted HTTP reply: {"http_status", "response"} on stderr, exit 1.
/// A body passed as an rvalue is moved into the envelope, not copied.
[[noreturn]] void emit_error(std::uint16_t status, const Json& body);
[[noreturn]] void emit_error(std::uint16_t status, Json&& body);

/// Local failure with the command's own data and hints: stderr, exit 1.
[[noreturn]] void fail(Json data, hints::Hints hints);

/// An error returned by a command: {"error": chain} on stderr, exit 1.
[[noreturn]] void print_error_and_exit(const util::Error& error);

/// True for a 404 whose body is not an object holding "code": the route
/// is taken as not deployed on this registry yet.
bool is_not_deployed(std::uint16_t status, const Json& body);

/// Not available on this registry or in this build: "unavailable" on
/// stdout with the verb's data and hints; the command then returns
/// normally (exit 0).
void unavailable(Json data, hints::Hints hints);

/// Success whose own hints follow the catalog's: the catalog's hints for
/// `data` (their commands naming `page_ref`), then `after`.
void emit_after_catalog(Json data, hints::Hints after, const std::optional<std::string>& page_ref = std::nullopt);

/// Success a person reads as one line: JSON mode -> emit(data, hints);
/// human mode -> `line` on stdout, then the hints on stderr (the data is
/// not shown).
void emit_summary(Json data, const std::string& line, hints::Hints hints);

/// Unwanted HTTP reply the verb explains further: {"http_status",
/// "response"} on stderr with the error map's hints, then `extra`; exit 1.
/// Unlike emit_error, the reply's "hints" array adds nothing beyond what the
/// error map takes from it (it stays inside "response").
[[noreturn]] void emit_error_with(std::uint16_t status, const Json& body, hints::Hints extra);

}  // namespace output
