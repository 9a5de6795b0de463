#pragma once
// Whether usage reporting is on, as `doctor` explains it to the user.
#include <string>

namespace telemetry::status {

/// True when VORN_REZO_NO_TELEMETRY, else DO_NOT_TRACK, is exactly "1",
/// "yes" or "true" (a value that is not UTF-8 counts as unset).
bool opted_out();

/// The one-line state: opted out, on (a token is present), or off for
/// lack of a token.
std::string describe(bool token_present);

}  // namespace telemetry::status
