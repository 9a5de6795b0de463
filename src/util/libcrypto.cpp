#include "util/libcrypto.hpp"

#include <string>
#include <utility>

#include "util/error.hpp"
#include "util/shared_library.hpp"

namespace util {

const CryptoApi& libcrypto() {
  // Loaded once, on first use; the first failure is kept for every later call.
  static const auto loaded = [] {
    util::SharedLibrary lib("libcrypto", "libcrypto.so.3");
    CryptoApi api{};
#define VORN_CRYPTO_BIND(name) lib.bind(api.name, #name);
    VORN_CRYPTO_FUNCTIONS(VORN_CRYPTO_BIND)
#undef VORN_CRYPTO_BIND
    return std::pair<CryptoApi, std::string>(api, lib.error());
  }();
  if (!loaded.second.empty()) throw Error(loaded.second);
  return loaded.first;
}

}  // namespace util
