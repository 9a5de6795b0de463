#pragma once
// Whether usage reporting is on, as `doctor` explains it to the user.
#include <string>

namespace telemetry::status {

/// The one-line state: opted out (telemetry::opted_out), on (a token is
/// present), or off for lack of a token.
std::string describe(bool token_present);

}  // namespace telemetry::status
