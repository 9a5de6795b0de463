#include "telemetry/telemetry.hpp"

namespace telemetry {
void start_report() {}
void wait_bounded() {}
}  // namespace telemetry
