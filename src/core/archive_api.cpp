/*
 * Loads libarchive once, on first call, and binds each function listed in VORN_ARCHIVE_FUNCTIONS
 * to the ArchiveApi slot of the same name.
 */
#include "core/archive_api.hpp"

#include "util/shared_library.hpp"

namespace core {

const ArchiveApi& archive_api() {
  static const auto loaded =
      util::load_api<ArchiveApi>("libarchive", "libarchive.so.13", [](util::SharedLibrary& lib, ArchiveApi& api) {
#define VORN_ARCHIVE_BIND(name) lib.bind(api.name, #name);
        VORN_ARCHIVE_FUNCTIONS(VORN_ARCHIVE_BIND)
#undef VORN_ARCHIVE_BIND
      });
  return loaded.get();
}

}  // namespace core
