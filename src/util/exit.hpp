#pragma once
namespace util {
/// Flushes both standard streams and ends the process at once with
/// `status`, running no destructors (a background thread may still be
/// inside the HTTP library).
[[noreturn]] void exit_now(int status);
}  // namespace util
