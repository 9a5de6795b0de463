#pragma once
namespace util {

/// What exit_now throws instead of ending the process while exits are
/// captured (the in-process test runner). Deliberately not derived from
/// std::exception, so no command's error handling can swallow it.
struct ExitRequest {
  int status;
};

/// Turns capturing on or off for this process.
void capture_exits(bool on);

/// Flushes both standard streams and ends the process at once with
/// `status`, running no destructors (a background thread may still be
/// inside the HTTP library). While exits are captured it throws
/// ExitRequest{status} instead.
[[noreturn]] void exit_now(int status);

}  // namespace util
