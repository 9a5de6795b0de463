#pragma once
// Release assets: uploading them tagged with platform and arch, and
// downloading or verifying them against their published digests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/rezo_client.hpp"
#include "commands/release/release.hpp"
#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::release {

// ---- upload ----

/// Sends the files as assets of the version and ends the command.
void upload(const client::RezoClient& client, const Upload& args);

/// One "{name} (stored {platform}/{arch})" line per listed asset whose
/// stored tags differ from the asked ones; axes not asked are not compared.
std::vector<std::string> mismatched_asset_tags(const Json& assets, const std::optional<std::string>& platform,
                                               const std::optional<std::string>& arch);

/// The hints upload adds from the registry's reply, before its own:
/// RELEASE_ASSET_MODEL, then ARCH_UNSET and ASSET_TAG_NOT_APPLIED when due.
hints::Hints upload_hints(const Json& reply, const std::string& reference, const std::string& version,
                          const std::optional<std::string>& platform, const std::optional<std::string>& arch);

/// Ends the upload: non-2xx -> emit_error (local hints not shown); else the
/// local hints (ARCH_UNSET dropped when the registry sent an ARCH_* hint)
/// followed by every registry hint.
void finish_with(std::uint16_t status, Json body, hints::Hints local);

// ---- download and verify ----

/// A listed asset picked by the filters, with what it was published as.
struct SelectedAsset {
  std::string filename;  // "asset" when the listing has none
  std::string platform;  // stored value, "any" when absent
  std::string arch;      // stored value, "any" when absent
  std::string url;       // a path on the registry's origin
  std::string sha256;    // as published, "" when absent
};

/// The listing's assets that pass the platform filter (normalised; stored
/// "any" always passes) and the arch filter (compared unchanged; stored
/// "universal" and "any" always pass) and carry a download path on the
/// registry's origin; others are passed over. The platform text is judged
/// only when there is an asset to judge it against.
std::vector<SelectedAsset> select_assets(const Json& listing, const std::optional<std::string>& platform,
                                         const std::optional<std::string>& arch);

/// Fetches the selected assets of a version, checks each against its digest
/// and (unless `verify_only`) writes it below `out`; prints the envelope.
/// File names follow the containment rule of `core::paths` ("a//b" and
/// "./a" land at a/b and a; an escaping name refuses the whole download
/// before any fetch), and no folder on disk may lead out of `out`.
void download(const client::RezoClient& client, const std::string& reference, const std::string& version,
              const std::optional<std::string>& platform, const std::optional<std::string>& arch,
              const std::filesystem::path& out, bool verify_only);

}  // namespace commands::release
