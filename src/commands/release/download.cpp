#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <memory>

#include "commands/release/assets.hpp"
#include "commands/release/names.hpp"
#include "commands/request.hpp"
#include "commands/self_update/self_update.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "output/quote.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace commands::release {

namespace {

std::optional<std::string> text_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string real_path(const std::filesystem::path& p) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(p.c_str(), nullptr), &::free);
  if (!resolved) throw util::Error(util::os_error_text(errno));
  return resolved.get();
}

bool inside(const std::string& root, const std::string& p) {
  return p == root || p.rfind(root == "/" ? root : root + "/", 0) == 0;
}

// Where an asset is written below `out`, and the folders made for it.
struct Target {
  std::filesystem::path path;
  std::vector<std::filesystem::path> made;  // deepest last

  // Folders made for an asset that was never written are removed again.
  void undo() const {
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  }
};

// Refuses a target whose deepest folder already on disk resolves (through
// a link) outside `out`; nothing is created. Returns the folders to make.
std::vector<std::filesystem::path> check_target(const std::filesystem::path& out, const std::filesystem::path& target,
                                                const std::string& filename) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path dir = target.parent_path();
  std::error_code ec;
  while (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    missing.push_back(dir);
    dir = dir.parent_path();
  }
  if (std::filesystem::exists(out.empty() ? "." : out, ec)) {
    std::string root = real_path(out.empty() ? "." : out);
    std::string existing = real_path(dir.empty() ? "." : dir);
    if (!inside(root, existing))
      throw util::Error("refusing to write release asset " + output::quoted(filename) + ": " + existing +
                        " is outside " + root);
  }
  return missing;
}

Target prepare_target(const std::filesystem::path& out, const std::string& filename) {
  Target t{out / filename, {}};
  auto missing = check_target(out, t.path, filename);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) == 0) {
      t.made.push_back(*it);
    } else if (errno != EEXIST) {
      int err = errno;
      t.undo();
      throw util::Error(util::os_error_text(err));
    }
  }
  return t;
}

// A write failure carries the operating system's text alone; request
// failures keep their contexts.
req::Download fetch_into(const client::RezoClient& client, const std::string& url,
                         const std::filesystem::path& target) {
  try {
    return req::download(client, url, target);
  } catch (const util::Error& e) {
    if (e.chain().size() > 1 && e.chain().front() == "writing " + target.string()) throw util::Error(e.root());
    throw;
  }
}

}  // namespace

bool is_safe_asset_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  for (const auto& piece : util::split(name, '/'))
    if (piece.empty() || piece == "." || piece == "..") return false;
  return true;
}

std::vector<SelectedAsset> select_assets(const Json& listing, const std::optional<std::string>& platform,
                                         const std::optional<std::string>& arch) {
  std::vector<SelectedAsset> out;
  if (!listing.is_object()) return out;
  auto list = listing.find("assets");
  if (list == listing.end() || !list->is_array()) return out;
  std::optional<std::string> wanted_platform;
  for (const auto& asset : *list) {
    SelectedAsset s;
    s.platform = text_member(asset, "platform").value_or("any");
    s.arch = text_member(asset, "arch").value_or("any");
    if (platform) {
      if (!wanted_platform) wanted_platform = normalize_platform(*platform);
      if (s.platform != *wanted_platform && s.platform != "any") continue;
    }
    if (arch && s.arch != *arch && s.arch != "universal" && s.arch != "any") continue;
    s.filename = text_member(asset, "filename").value_or("asset");
    // Only a path on the registry's own origin is fetched, so neither a
    // request nor the token goes to another host.
    auto url = text_member(asset, "download_url");
    if (!url || !client::is_registry_path(*url)) continue;
    s.url = *url;
    s.sha256 = text_member(asset, "sha256").value_or("");
    out.push_back(std::move(s));
  }
  return out;
}

void download(const client::RezoClient& client, const std::string& reference, const std::string& version,
              const std::optional<std::string>& platform, const std::optional<std::string>& arch,
              const std::filesystem::path& out, bool verify_only) {
  auto seg = pkg_seg_owned(reference, "download");
  Json listing = req::expect_ok(client, {req::Method::Get, req::path("/api/packages/{}/{}/assets",
                                                                      {seg, req::Seg{version}})});
  auto selected = select_assets(listing, platform, arch);
  if (selected.empty()) {
    auto hint = hints::Hint::warn("NO_ASSETS", "no matching release assets found");
    if (platform) hint = std::move(hint).with_action("no asset for platform '" + *platform + "'; try without --platform to see all");
    output::print_envelope("unavailable", Json{{"reference", reference}, {"version", version}}, {std::move(hint)},
                           false);
    return;
  }
  // Every name is judged before the first fetch, so a refusal leaves no file behind.
  if (!verify_only)
    for (const auto& s : selected) {
      if (!is_safe_asset_name(s.filename))
        throw util::Error("refusing to write release asset " + output::quoted(s.filename) +
                          ": its file name is not a relative path inside the output folder");
      check_target(out, out / s.filename, s.filename);
    }

  bool all_passed = true;
  Json results = Json::array();
  for (const auto& s : selected) {
    std::filesystem::path target;
    req::Download got;
    if (verify_only) {
      got = req::digest(client, s.url);
    } else {
      auto t = prepare_target(out, s.filename);
      target = t.path;
      try {
        got = fetch_into(client, s.url, target);
      } catch (const util::Error&) {
        t.undo();
        throw;
      }
      if (!req::ok(got.status)) t.undo();
    }
    Json r = {{"filename", s.filename}, {"platform", s.platform}, {"arch", s.arch}};
    if (!req::ok(got.status)) {
      all_passed = false;
      r["ok"] = false;
      r["http_status"] = got.status;
      results.push_back(std::move(r));
      continue;
    }
    std::string computed = "sha256-" + got.sha256;
    bool integrity_ok = self_update::digest_matches(s.sha256, computed);
    if (!integrity_ok) all_passed = false;
    if (verify_only) {
      r["integrity_ok"] = integrity_ok;
      r["expected"] = s.sha256;
      r["computed"] = computed;
    } else {
      r["path"] = target.string();
      r["integrity_ok"] = integrity_ok;
    }
    results.push_back(std::move(r));
  }

  Json data = {{"reference", reference}, {"version", version}, {"assets", std::move(results)}};
  if (verify_only && !all_passed)
    output::fail(std::move(data),
                 {hints::Hint::error("INTEGRITY_MISMATCH", "one or more assets failed sha256 verification")});
  output::emit(std::move(data), hints::catalog::from_success_body_with(listing, std::nullopt));
}

}  // namespace commands::release
