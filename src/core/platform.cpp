/*
 * Picks a release asset for an os/arch pair in three passes over the list, and a match in an
 * earlier, stricter pass wins over any later one. The Json overload only checks that it holds an
 * array.
 */
#include "core/platform.hpp"

#include <string>

namespace core::platform {

namespace {
std::string tag_of(const Json& asset, const char* key) {
  return util::string_at(asset, key).value_or("any");
}
}  // namespace

const Json* resolve_asset(const Json::array_t& assets, std::string_view os, std::string_view arch) {
  for (const Json& a : assets)
    if (tag_of(a, "platform") == os && tag_of(a, "arch") == arch) return &a;
  for (const Json& a : assets) {
    if (tag_of(a, "platform") != os) continue;
    std::string ar = tag_of(a, "arch");
    if (ar == "any" || ar == "universal") return &a;
  }
  // This last pass ignores arch, so a platform "any" asset tagged for another arch is still taken.
  for (const Json& a : assets)
    if (tag_of(a, "platform") == "any") return &a;
  return nullptr;
}

const Json* resolve_asset(const Json& assets, std::string_view os, std::string_view arch) {
  if (!assets.is_array()) return nullptr;
  return resolve_asset(assets.get_ref<const Json::array_t&>(), os, arch);
}

}  // namespace core::platform
