#pragma once
// The once-a-day usage report: one small event per registry and day, sent
// on a background thread for users with a token who have not opted out.
// Every failure is silent; it never prints (the client's untrusted-host
// warning aside) and never changes a command's output or exit status.
#include <cstdint>
#include <string>

namespace telemetry {

/// True when VORN_REZO_NO_TELEMETRY, else DO_NOT_TRACK, is exactly "1",
/// "yes" or "true".
bool opted_out();

/// True when the stamp beside config.json already holds `day` for
/// `registry`; otherwise records `day` for it (before any event is sent)
/// and returns false. Without a configuration path: false, no file touched.
bool already_reported_today(const std::string& registry, std::uint64_t day);

/// Decides and, when due, sends the event (2.5 s cap). Never throws.
void report_invoke();

/// Starts report_invoke on a background thread.
void start_report();

/// Waits at most 1.5 s for the background report; its outcome is ignored.
void wait_bounded();

}  // namespace telemetry
