#include "core/archive_api.hpp"

#include <string>
#include <utility>

#include "util/error.hpp"
#include "util/shared_library.hpp"

namespace core {

const ArchiveApi& archive_api() {
  // Loaded once, on first use; the first failure is kept for every later call.
  static const auto loaded = [] {
    util::SharedLibrary lib("libarchive", "libarchive.so.13");
    ArchiveApi api{};
#define VORN_ARCHIVE_BIND(name) lib.bind(api.name, #name);
    VORN_ARCHIVE_FUNCTIONS(VORN_ARCHIVE_BIND)
#undef VORN_ARCHIVE_BIND
    return std::pair<ArchiveApi, std::string>(api, lib.error());
  }();
  if (!loaded.second.empty()) throw util::Error(loaded.second);
  return loaded.first;
}

}  // namespace core
