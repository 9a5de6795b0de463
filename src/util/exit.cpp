#include "util/exit.hpp"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace util {
[[noreturn]] void exit_now(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}
}  // namespace util
