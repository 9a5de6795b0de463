/*
 * Loads libcurl on the first call to curl(), binds each function the client uses into one CurlApi
 * table and runs curl_global_init once; later calls return that same table.
 */
#include "client/curl_api.hpp"

#include "util/shared_library.hpp"

namespace client {

const CurlApi& curl() {
  // Function-local static: loading, binding and global init run on first use only.
  static const auto loaded =
      util::load_api<CurlApi>("libcurl", "libcurl.so.4", [](util::SharedLibrary& lib, CurlApi& api) {
        lib.bind(api.global_init, "curl_global_init");
        lib.bind(api.easy_init, "curl_easy_init");
        lib.bind(api.easy_cleanup, "curl_easy_cleanup");
        lib.bind(api.easy_reset, "curl_easy_reset");
        lib.bind(api.easy_setopt, "curl_easy_setopt");
        lib.bind(api.easy_perform, "curl_easy_perform");
        lib.bind(api.easy_getinfo, "curl_easy_getinfo");
        lib.bind(api.easy_strerror, "curl_easy_strerror");
        lib.bind(api.slist_append, "curl_slist_append");
        lib.bind(api.slist_free_all, "curl_slist_free_all");
        lib.bind(api.url, "curl_url");
        lib.bind(api.url_cleanup, "curl_url_cleanup");
        lib.bind(api.url_set, "curl_url_set");
        lib.bind(api.url_get, "curl_url_get");
        lib.bind(api.free, "curl_free");
        // Global init runs only when no bind has recorded an error, and its failure is recorded
        // through lib.fail just as a missing symbol is.
        if (lib.error().empty() && api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
          lib.fail("curl_global_init failed");
      });
  return loaded.get();
}

}  // namespace client
