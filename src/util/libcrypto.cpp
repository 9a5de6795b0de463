#include "util/libcrypto.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "util/error.hpp"

namespace util {

namespace {
CryptoApi g_api{};
std::string g_load_error;

template <class T> void bind(void* lib, T& slot, const char* name) {
  slot = reinterpret_cast<T>(::dlsym(lib, name));
  if (!slot && g_load_error.empty()) g_load_error = std::string("cannot load libcrypto: missing ") + name;
}

void load() {
  void* lib = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* err = ::dlerror();
    g_load_error = std::string("cannot load libcrypto: ") + (err ? err : "unknown error");
    return;
  }
#define VORN_CRYPTO_BIND(name) bind(lib, g_api.name, #name);
  VORN_CRYPTO_FUNCTIONS(VORN_CRYPTO_BIND)
#undef VORN_CRYPTO_BIND
}
}  // namespace

const CryptoApi& libcrypto() {
  static std::once_flag once;
  std::call_once(once, load);
  if (!g_load_error.empty()) throw Error(g_load_error);
  return g_api;
}

}  // namespace util
