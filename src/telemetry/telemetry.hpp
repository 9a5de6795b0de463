#pragma once
namespace telemetry {
/// Starts the once-a-day usage report on a background thread.
void start_report();
/// Waits at most 1.5 s for the report; its outcome is ignored.
void wait_bounded();
}  // namespace telemetry
