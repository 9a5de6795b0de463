/*
 * Updates the running binary from the registry's own release page. It reads the page's releases
 * and picks the highest version; if that is newer than the running one, it looks up that version's
 * package assets for the linux/x64 build. The asset's bytes are fetched whole, checked against its
 * sha256 when one is given, and only then written over the running executable through an atomic
 * file. A missing release page, version, asset list or platform build ends as an "unavailable"
 * answer with a hint. Other HTTP errors on the releases list end through emit_error, while a
 * failed download, foreign download path or digest mismatch throws.
 */
#include "commands/self_update/self_update.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "commands/request.hpp"
#include "core/integrity.hpp"
#include "core/platform.hpp"
#include "core/semver.hpp"
#include "hints/hint.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"

namespace commands::self_update {

namespace fs = std::filesystem;

namespace {

// The only platform assets are resolved for; the same names appear in the hint text and its upload
// command.
constexpr const char* k_os = "linux";
constexpr const char* k_arch = "x64";
constexpr const char* k_from_source =
    "vorn-wiki repo clone vorn/vorn-wiki-cli && cd vorn-wiki-cli && cmake -S . -B build -G Ninja && "
    "cmake --build build && install -m 0755 build/vorn-rezo ~/.local/bin/vorn-wiki";

// Reached when the newest version has no asset for linux/x64, or its asset has no download path;
// the hint's command uploads a build for exactly that version.
void no_platform_build(const std::string& latest) {
  Json data = Json::object();
  data["current"] = client::PROGRAM_VERSION;
  data["latest"] = latest;
  data["platform"] = client::PLATFORM;
  auto hint = hints::Hint::warn("NO_PLATFORM_BUILD", "v" + latest + " has no prebuilt binary for " + client::PLATFORM +
                                                         " (" + k_os + "/" + k_arch + ") yet")
                  .with_action("build from source and contribute the binary back with `vorn-wiki release upload`")
                  .with_cmd(std::string("vorn-wiki release upload ") + OWN_PAGE + " " + latest +
                            " ./vorn-wiki --platform " + k_os + " --arch " + k_arch);
  output::unavailable(std::move(data), {std::move(hint)});
}

// The /proc/self/exe link names the binary actually running; a failure throws with the OS text
// under "could not locate the running binary".
fs::path running_executable() {
  return util::with_context("could not locate the running binary", [] {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) util::fail_os(ec.value());
    return p;
  });
}

}  // namespace

// Also the answer for a 404 on the releases route, a release list with no version, and any non-2xx
// assets reply.
void not_published(const std::string& platform) {
  Json data = Json::object();
  data["page"] = OWN_PAGE;
  data["platform"] = platform;
  auto hint = hints::Hint::warn("NOT_PUBLISHED_YET", "the CLI is not published to the wiki with release binaries yet")
                  .with_action("install from source for now")
                  .with_cmd(k_from_source);
  output::unavailable(std::move(data), {std::move(hint)});
}

// A non-object body, or "releases" missing or not an array, gives nullopt; entries without a
// string "version" are skipped. The pick changes whenever it is not strictly greater than the
// entry, so among equal versions the later entry is kept.
std::optional<std::string> newest_version(const Json& releases_body) {
  std::optional<std::string> picked;
  if (!releases_body.is_object()) return picked;
  auto it = releases_body.find("releases");
  if (it == releases_body.end() || !it->is_array()) return picked;
  for (const Json& release : *it) {
    auto version = util::string_at(release, "version");
    if (!version) continue;
    if (!picked || core::semver::cmp(*picked, *version) != std::strong_ordering::greater) picked = std::move(version);
  }
  return picked;
}

void replace_executable(const fs::path& exe, const std::string& bytes) {
  // The writer's unique temporary, not a fixed "<exe>.new": two runs at
  // once would write into one file and could rename a mix of both builds
  // over the executable.
  util::AtomicFile::Options options;
  // 0755 is requested with force_mode so the replacement is executable.
  options.new_mode = 0755;
  options.force_mode = true;
  // Held in an optional so that opening and writing are reported as "writing" and the rename as
  // "replacing", each under its own context; commit runs only after every byte was written.
  std::optional<util::AtomicFile> file;
  util::with_context("writing " + exe.string(), [&] {
    file.emplace(exe, options);
    file->write(bytes);
  });
  util::with_context("replacing " + exe.string(), [&] { file->commit(); });
}

void run(const client::RezoClient& client) {
  const std::string current = client::PROGRAM_VERSION;
  client::Response releases =
      req::send(client, {req::Method::Get, req::path("/api/pages/{}/releases", {req::Ref{OWN_PAGE}})});
  // A 404 here means the page has no releases route or page, which is treated as not yet published
  // rather than as an error.
  if (releases.status == 404) return not_published(client::PLATFORM);
  if (!req::ok(releases.status)) output::emit_error(releases.status, std::move(releases.body));

  std::optional<std::string> latest = newest_version(releases.body);
  if (!latest) return not_published(client::PLATFORM);
  // An equal version, or a registry version older than the running one, reports up_to_date and
  // never downgrades.
  if (core::semver::cmp(*latest, current) != std::strong_ordering::greater) {
    Json data = Json::object();
    data["current"] = current;
    data["latest"] = *latest;
    data["up_to_date"] = true;
    output::emit(std::move(data), {hints::Hint::info("UP_TO_DATE", "already on the latest version (" + current + ")")});
    return;
  }

  client::Response assets = req::send(
      client, {req::Method::Get, req::path("/api/packages/{}/{}/assets", {req::Ref{OWN_PAGE}, req::Seg{*latest}})});
  if (!req::ok(assets.status)) return not_published(client::PLATFORM);
  static const Json no_assets = Json::array();
  // The static empty array keeps the reference valid when the body is not an object or lacks
  // "assets".
  const Json& list = assets.body.is_object() && assets.body.contains("assets") ? assets.body["assets"] : no_assets;
  const Json* asset = core::platform::resolve_asset(list, k_os, k_arch);
  // An asset without a download path is no build at all: fetching the
  // empty path would download the registry's front page as the binary.
  std::string download = asset ? util::string_at(*asset, "download_url").value_or("") : "";
  if (!asset || download.empty()) return no_platform_build(*latest);
  // The download path must be a registry path, checked before anything is fetched.
  if (!client::is_registry_path(download))
    throw util::Error("refusing to download the new binary from outside the registry: " + download);

  // get_bytes returns the body whatever the status, so the status is judged on the next line.
  client::BytesResponse binary = req::get_bytes(client, download);
  if (!req::ok(binary.status))
    throw util::Error("download of the new binary returned HTTP " + std::to_string(binary.status));
  // When the asset declares a sha256, the digest of the whole body must match before the
  // executable is touched; an asset without one is written as fetched.
  if (auto expected = util::string_at(*asset, "sha256")) {
    std::string computed = core::integrity::sha256_bytes(binary.bytes);
    if (!core::integrity::digest_matches(*expected, computed))
      throw util::Error("integrity check failed for the downloaded binary: expected " + *expected + ", got " +
                        computed);
  }

  // The executable is located only after the bytes are checked, so a lookup failure leaves the
  // binary untouched.
  fs::path exe = running_executable();
  replace_executable(exe, binary.bytes);

  Json data = Json::object();
  data["updated"] = true;
  data["from"] = current;
  data["to"] = *latest;
  data["platform"] = client::PLATFORM;
  data["path"] = exe.string();
  output::emit(std::move(data), {hints::Hint::info("UPDATED", "updated " + current + " -> " + *latest)});
}

}  // namespace commands::self_update
