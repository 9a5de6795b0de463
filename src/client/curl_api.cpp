#include "client/curl_api.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "util/error.hpp"

namespace client {

namespace {
CurlApi g_api{};
std::string g_load_error;

template <class T> void bind(void* lib, T& slot, const char* name) {
  slot = reinterpret_cast<T>(::dlsym(lib, name));
  if (!slot && g_load_error.empty()) g_load_error = std::string("libcurl is missing ") + name;
}

void load() {
  void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* err = ::dlerror();
    g_load_error = std::string("cannot load libcurl: ") + (err ? err : "unknown error");
    return;
  }
  bind(lib, g_api.global_init, "curl_global_init");
  bind(lib, g_api.easy_init, "curl_easy_init");
  bind(lib, g_api.easy_cleanup, "curl_easy_cleanup");
  bind(lib, g_api.easy_reset, "curl_easy_reset");
  bind(lib, g_api.easy_setopt, "curl_easy_setopt");
  bind(lib, g_api.easy_perform, "curl_easy_perform");
  bind(lib, g_api.easy_getinfo, "curl_easy_getinfo");
  bind(lib, g_api.easy_strerror, "curl_easy_strerror");
  bind(lib, g_api.slist_append, "curl_slist_append");
  bind(lib, g_api.slist_free_all, "curl_slist_free_all");
  bind(lib, g_api.url, "curl_url");
  bind(lib, g_api.url_cleanup, "curl_url_cleanup");
  bind(lib, g_api.url_set, "curl_url_set");
  bind(lib, g_api.url_get, "curl_url_get");
  bind(lib, g_api.free, "curl_free");
  if (g_load_error.empty() && g_api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    g_load_error = "curl_global_init failed";
}
}  // namespace

const CurlApi& curl() {
  static std::once_flag once;
  std::call_once(once, load);
  if (!g_load_error.empty()) throw util::Error(g_load_error);
  return g_api;
}

}  // namespace client
