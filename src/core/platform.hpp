#pragma once
// Picks the release asset that suits a platform from the registry's list.
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace core::platform {

/// The first asset whose `platform`/`arch` match exactly; else the first
/// for this platform whose arch is "any" or "universal"; else the first
/// whose platform is "any". A missing or non-text member counts as "any".
/// Returns a pointer into `assets`, or nullptr.
const Json* resolve_asset(const Json::array_t& assets, std::string_view os, std::string_view arch);

/// Same over a JSON array; anything else holds no asset.
const Json* resolve_asset(const Json& assets, std::string_view os, std::string_view arch);

}  // namespace core::platform
