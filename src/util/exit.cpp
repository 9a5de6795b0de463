/*
 * Flushes the C++ and C streams first because _exit skips buffered output, then ends at once, or
 * throws ExitRequest while capturing is on.
 */
#include "util/exit.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace util {

namespace {
std::atomic<bool> g_capture{false};
}  // namespace

void capture_exits(bool on) {
  g_capture.store(on);
}

[[noreturn]] void exit_now(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (g_capture.load()) throw ExitRequest{status};
  ::_exit(status);
}

}  // namespace util
