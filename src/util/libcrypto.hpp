#pragma once
// libcrypto is loaded on first use (like libcurl and libarchive): linked in,
// its object and provider tables cost every start-up their relocations.
// The headers are included for types only. libcurl depends on the same
// library, so a command that talks to the registry maps it once.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/http.h>

namespace util {

// clang-format off
#define VORN_CRYPTO_FUNCTIONS(X) \
  X(EVP_sha256) \
  X(EVP_Digest) \
  X(EVP_MD_CTX_new) \
  X(EVP_MD_CTX_free) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_DigestFinal_ex) \
  X(EVP_PKEY_new_raw_public_key) \
  X(EVP_PKEY_free) \
  X(EVP_DigestVerifyInit) \
  X(EVP_DigestVerify) \
  X(OSSL_parse_url) \
  X(CRYPTO_free)
// clang-format on

/// The libcrypto entry points this program uses, under their own names.
struct CryptoApi {
#define VORN_CRYPTO_SLOT(name) decltype(&::name) name;
  VORN_CRYPTO_FUNCTIONS(VORN_CRYPTO_SLOT)
#undef VORN_CRYPTO_SLOT
};

/// Loads libcrypto once (thread-safe). Throws util::Error ("cannot load
/// libcrypto: ...") when the library or one of its functions is missing.
const CryptoApi& libcrypto();

}  // namespace util
