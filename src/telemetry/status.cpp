#include "telemetry/status.hpp"

#include "util/text.hpp"

namespace telemetry::status {

bool opted_out() {
  for (const char* name : {"VORN_REZO_NO_TELEMETRY", "DO_NOT_TRACK"})
    if (util::env_is(name, {"1", "yes", "true"})) return true;
  return false;
}

std::string describe(bool token_present) {
  if (opted_out()) return "off (opted out via DO_NOT_TRACK / VORN_REZO_NO_TELEMETRY)";
  if (token_present) return "on: one authenticated invoke/day (opt out: DO_NOT_TRACK=1)";
  return "off (no token; anonymous usage is never reported)";
}

}  // namespace telemetry::status
