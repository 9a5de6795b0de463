/*
 * Loads libcrypto.so.3 on the first call and binds every function VORN_CRYPTO_FUNCTIONS lists into
 * one CryptoApi, which later calls share.
 */
#include "util/libcrypto.hpp"

#include "util/shared_library.hpp"

namespace util {

const CryptoApi& libcrypto() {
  static const auto loaded =
      util::load_api<CryptoApi>("libcrypto", "libcrypto.so.3", [](util::SharedLibrary& lib, CryptoApi& api) {
#define VORN_CRYPTO_BIND(name) lib.bind(api.name, #name);
        VORN_CRYPTO_FUNCTIONS(VORN_CRYPTO_BIND)
#undef VORN_CRYPTO_BIND
      });
  return loaded.get();
}

}  // namespace util
