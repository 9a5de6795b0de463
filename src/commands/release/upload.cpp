/*
 * Uploads files as release assets of a version and shapes the reply. resolve_tags turns --platform
 * and --arch into canonical tags, and upload builds a multipart form from those tags and from
 * every regular file among the paths, then sends it. upload_hints then compares the tags the
 * registry stored with the ones asked for, and finish_with merges those local hints with the
 * registry's own before emitting. A path that is not a regular file is skipped with a note on
 * stderr; the command fails only when no file is left.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "commands/release/assets.hpp"
#include "commands/release/names.hpp"
#include "commands/request.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace commands::release {

namespace {

// The canonical tags to send; an absent member is not added to the form.
struct Tags {
  std::optional<std::string> platform;
  std::optional<std::string> arch;
};

Tags resolve_tags(const Upload& a) {
  Tags t;
  if (a.platform) {
    // --platform may carry an arch after a dash, and --arch must then agree with it: --platform
    // linux-arm64 --arch aarch64 both give arm64 and pass, while --platform linux-x64 --arch arm64
    // throws.
    auto split = split_platform(*a.platform);
    t.platform = split.platform;
    t.arch = split.arch;
    if (a.arch) {
      std::string arch = normalize_arch(*a.arch);
      if (split.arch && *split.arch != arch)
        throw util::Error("conflicting arch: --platform says '" + *split.arch + "' but --arch says '" + arch +
                          "' -- pass one or make them agree");
      t.arch = arch;
    }
  } else if (a.arch) {
    t.arch = normalize_arch(*a.arch);
  }
  return t;
}

const Json& assets_of(const Json& reply) {
  // A static null lets the function return a reference even for replies without "assets"; callers
  // check is_array before iterating.
  static const Json k_null = nullptr;
  if (!reply.is_object()) return k_null;
  auto it = reply.find("assets");
  return it == reply.end() ? k_null : *it;
}

}  // namespace

std::vector<std::string> mismatched_asset_tags(const Json& assets, const std::optional<std::string>& platform,
                                               const std::optional<std::string>& arch) {
  std::vector<std::string> lines;
  if (!assets.is_array()) return lines;
  for (const auto& entry : assets) {
    auto stored_platform = util::string_at(entry, "platform");
    auto stored_arch = util::string_at(entry, "arch");
    // Optionals are compared, so an asked axis differs when the stored value is absent or not
    // equal: asking for linux when an entry named tool stored macos/x64 yields "tool (stored
    // macos/x64)".
    bool differs = (platform && stored_platform != platform) || (arch && stored_arch != arch);
    if (!differs) continue;
    lines.push_back(util::string_at(entry, "filename").value_or("?") + " (stored " + stored_platform.value_or("none") +
                    "/" + stored_arch.value_or("none") + ")");
  }
  return lines;
}

hints::Hints upload_hints(const Json& reply, const std::string& reference, const std::string& version,
                          const std::optional<std::string>& platform, const std::optional<std::string>& arch) {
  hints::Hints hs;
  hs.push_back(hints::Hint::info(
      "RELEASE_ASSET_MODEL",
      "uploaded a downloadable asset tagged '" + platform.value_or("any") +
          "'. Release assets are anonymously downloadable but are NOT pulled into `pkg install` (install fetches "
          "only the consumer-platform package: manifest + scripts + bundled skills). Tag each binary's platform so "
          "e.g. a windows installer is never dragged onto a linux install."));
  const Json& assets = assets_of(reply);
  // ARCH_UNSET is considered only when no arch was asked; it lists the entries stored with arch
  // any or with no arch at all.
  if (!arch && assets.is_array()) {
    std::vector<std::string> names;
    for (const auto& entry : assets) {
      auto stored = util::string_at(entry, "arch");
      if (stored && *stored != "any") continue;
      if (auto name = util::string_at(entry, "filename")) names.push_back(*name);
    }
    if (!names.empty())
      hs.push_back(hints::Hint::warn("ARCH_UNSET", "stored with arch 'any': " + util::join(names, ", ") +
                                                       " -- no --arch was given and the filename carried no arch, "
                                                       "so the asset makes no arch claim")
                       .with_action("if it is a compiled binary, tag it: --arch x64 | arm64 | universal (raw uname "
                                    "-m is folded). An 'any' binary is served to every arch, so an arm64 host can "
                                    "be handed the x64 build. If it genuinely is arch-agnostic (a script), 'any' is "
                                    "correct -- ignore this."));
  }
  // Mismatches are looked for only when at least one tag was asked for; with neither axis asked,
  // no entry could differ.
  if (platform || arch) {
    auto lines = mismatched_asset_tags(assets, platform, arch);
    if (!lines.empty())
      hs.push_back(hints::Hint::warn("ASSET_TAG_NOT_APPLIED",
                                     "asked for " + platform.value_or("(unset)") + "/" + arch.value_or("(unset)") +
                                         " but the registry stored: " + util::join(lines, ", "))
                       .with_action("the tag you passed was not applied, so this asset may be served to the wrong "
                                    "hosts -- re-tag it, then confirm with `release assets`")
                       .with_cmd("vorn-wiki release platform " + reference + " " + version + " <platform> --from any"));
  }
  return hs;
}

void finish_with(std::uint16_t status, Json body, hints::Hints local) {
  if (!req::ok(status)) output::emit_error(status, std::move(body));
  auto server = hints::catalog::from_success_body_with(body, std::nullopt);
  // A registry hint whose code starts with ARCH_ already speaks about the arch, so the local
  // ARCH_UNSET is dropped to avoid saying it twice; local hints stay ahead of the registry's in
  // the emitted list.
  bool server_arch =
      std::any_of(server.begin(), server.end(), [](const hints::Hint& h) { return h.code.rfind("ARCH_", 0) == 0; });
  if (server_arch)
    local.erase(std::remove_if(local.begin(), local.end(), [](const hints::Hint& h) { return h.code == "ARCH_UNSET"; }),
                local.end());
  local.insert(local.end(), std::make_move_iterator(server.begin()), std::make_move_iterator(server.end()));
  output::emit(std::move(body), std::move(local));
}

void upload(const client::RezoClient& client, const Upload& a) {
  auto seg = pkg_seg_owned(a.reference, "upload");
  Tags tags = resolve_tags(a);

  req::Multipart form;
  if (tags.platform) form.text("platform", *tags.platform);
  if (tags.arch) form.text("arch", *tags.arch);
  std::size_t counted = 0;
  for (const auto& p : a.files) {
    struct stat st {};
    // stat follows links, so a link to a regular file is uploaded, while a folder or a missing
    // path is skipped.
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::cerr << "skip (not a file): " << p << "\n" << std::flush;
      continue;
    }
    auto slash = p.rfind('/');
    // The form's file name is the text after the last '/', converted lossily to UTF-8; the full
    // path is still what the content is read from.
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    form.file("files", util::to_utf8_lossy(name), p);
    ++counted;
  }
  if (counted == 0) throw util::Error("no files uploaded (none of the given paths were files)");

  auto reply = req::send_form(client, req::path("/api/packages/{}/{}/assets", {seg, req::Seg{a.version}}), form);
  // The resolved tags, not the raw flag text, are what the hints compare against the stored ones.
  auto local = upload_hints(reply.body, a.reference, a.version, tags.platform, tags.arch);
  finish_with(reply.status, std::move(reply.body), std::move(local));
}

}  // namespace commands::release
