#pragma once
// Which files make a package, and the package tarball built from them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/manifest.hpp"
#include "util/json.hpp"

namespace re2 {
class RE2;
}

namespace core::tarball {

/// A package's collected files sorted into tiers; paths relative to the
/// package directory, each list in collection order.
struct TierSplit {
  std::vector<std::string> shipped;         // packed into the tarball
  std::vector<std::string> dev_skills;      // dev-skills/..., never shipped
  std::vector<std::string> publish_skills;  // publish-skills/..., never shipped
  std::vector<std::string> excluded_media;  // page media held back (empty with include_media)
};

struct TarballOptions {
  bool include_media = false;  // ship page-asset media too
  bool keep_hero = false;      // with media excluded, still ship the hero paths
};

struct BuiltTarball {
  std::filesystem::path path;
  TierSplit split;
};

/// The relative paths (with "/", no "./") of the files that belong to the
/// package in `dir`: a sorted depth-first walk of regular files under the
/// ignore rules and the fixed skip lists, then the manifest's `files`
/// whitelist when it is an array. Never fails.
std::vector<std::string> collect_files(const std::filesystem::path& dir, const manifest::Manifest& manifest);

/// A `files` entry as an expression anchored at both ends ("^$" when it
/// cannot compile).
std::shared_ptr<const re2::RE2> glob_to_re(const std::string& glob);

/// The string values of `keys` in `object` (when it is an object), in key
/// order, each with every leading "./" removed.
std::vector<std::string> hero_asset_paths(const Json& object, const std::vector<std::string>& keys);

/// True when `path` is held back as page media: a hero path (unless
/// keep_hero), a video (.mp4/.webm/.mov, any case) or under screenshots/.
bool is_excluded_media(const std::string& path, const std::vector<std::string>& hero_paths, bool keep_hero);

/// <TMPDIR or /tmp>/vorn-wiki-<pid>-<nanoseconds>-<suffix>; creates nothing.
std::filesystem::path temp_path(const std::string& suffix);

/// Collects, splits and packs the package in `dir` into a gzip-compressed
/// tar (members "./<path>" in shipped order, contents, modes, times and
/// owners from disk) at `out`, or temp_path("<slug>-<version>.tgz"). The
/// archive is written in process and renamed into place, replacing any file
/// there. Throws util::Error: "nothing to package: ..." when nothing ships;
/// a refusal when `out` is one of the package's own files; the failing
/// member's path over the OS or archive error.
BuiltTarball build_tarball(const std::filesystem::path& dir, const std::string& slug, const std::string& version,
                           const manifest::Manifest& manifest, const std::optional<std::filesystem::path>& out,
                           TarballOptions options);

}  // namespace core::tarball
