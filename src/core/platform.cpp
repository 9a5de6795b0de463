#include "core/platform.hpp"

#include <string>

namespace core::platform {

namespace {
std::string member_or_any(const Json& asset, const char* key) {
  if (asset.is_object()) {
    auto it = asset.find(key);
    if (it != asset.end() && it->is_string())
      return it->get<std::string>();
  }
  return "any";
}
} // namespace

const Json* resolve_asset(const Json::array_t& assets, std::string_view os, std::string_view arch) {
  for (const Json& a : assets)
    if (member_or_any(a, "platform") == os && member_or_any(a, "arch") == arch)
      return &a;
  for (const Json& a : assets) {
    if (member_or_any(a, "platform") != os)
      continue;
    std::string ar = member_or_any(a, "arch");
    if (ar == "any" || ar == "universal")
      return &a;
  }
  for (const Json& a : assets)
    if (member_or_any(a, "platform") == "any")
      return &a;
  return nullptr;
}

const Json* resolve_asset(const Json& assets, std::string_view os, std::string_view arch) {
  if (!assets.is_array())
    return nullptr;
  return resolve_asset(assets.get_ref<const Json::array_t&>(), os, arch);
}

} // namespace core::platform
