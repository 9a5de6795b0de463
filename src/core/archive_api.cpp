#include "core/archive_api.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "util/error.hpp"

namespace core {

namespace {
ArchiveApi g_api{};
std::string g_load_error;

template <class T> void bind(void* lib, T& slot, const char* name) {
  slot = reinterpret_cast<T>(::dlsym(lib, name));
  if (!slot && g_load_error.empty()) g_load_error = std::string("cannot load libarchive: missing ") + name;
}

void load() {
  void* lib = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* err = ::dlerror();
    g_load_error = std::string("cannot load libarchive: ") + (err ? err : "unknown error");
    return;
  }
#define VORN_ARCHIVE_BIND(name) bind(lib, g_api.name, #name);
  VORN_ARCHIVE_FUNCTIONS(VORN_ARCHIVE_BIND)
#undef VORN_ARCHIVE_BIND
}
}  // namespace

const ArchiveApi& archive_api() {
  static std::once_flag once;
  std::call_once(once, load);
  if (!g_load_error.empty()) throw util::Error(g_load_error);
  return g_api;
}

}  // namespace core
