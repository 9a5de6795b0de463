/*
 * Turns the telemetry state into one line; the opt-out is checked before the token, so an
 * opted-out user holding a token reads as off.
 */
#include "telemetry/status.hpp"

#include "telemetry/telemetry.hpp"

namespace telemetry::status {

std::string describe(bool token_present) {
  if (opted_out()) return "off (opted out via DO_NOT_TRACK / VORN_REZO_NO_TELEMETRY)";
  if (token_present) return "on: one authenticated invoke/day (opt out: DO_NOT_TRACK=1)";
  return "off (no token; anonymous usage is never reported)";
}

}  // namespace telemetry::status
