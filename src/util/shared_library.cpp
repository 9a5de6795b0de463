#include "util/shared_library.hpp"

#include <dlfcn.h>

#include "util/error.hpp"

namespace util {

SharedLibrary::SharedLibrary(const char* label, const char* soname) : label_(label) {
  // Never closed: the bound entry points are used until the process ends.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* err = ::dlerror();
    error_ = "cannot load " + label_ + ": " + (err ? err : "unknown error");
  }
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void throw_if_failed(const std::string& error) {
  if (!error.empty()) throw Error(error);
}

}  // namespace util
