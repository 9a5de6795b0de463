#pragma once
// `pkg build`: the build plan of a version and, with --run, building it
// from source and vouching for the artifact.
#include <filesystem>
#include <string>

#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"
#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::pkg::build {

/// A fresh folder <TMPDIR or /tmp>/<prefix>XXXXXX created with mode 0700
/// (mkdtemp), so no other user can see or plant anything in it and no
/// server text chooses its name. With Parents::Create a missing temporary
/// folder (and its parents) is created first. Removed with everything below
/// it on destruction unless keep() was called. Throws util::Error with the
/// system's text on failure.
class PrivateDir {
public:
  enum class Parents { MustExist, Create };
  explicit PrivateDir(const std::string& prefix, Parents parents = Parents::MustExist);
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

private:
  std::filesystem::path path_;
  bool keep_ = false;
};

/// Shows the plan of the version (resolving "latest" through the manifest)
/// or, with --run, builds it. Throws util::Error "nothing to build: ..." for
/// --run without a recipe; refused requests end through emit_error.
void run(const client::RezoClient& client, const BuildArgs& args);

/// NEEDS_BUILD (with the recipe as its action), then BUILD_PROVENANCE when
/// the plan carries a vouched build.
hints::Hints needs_build_hints(const Json& plan, const std::string& name, const std::string& version);

/// Downloads the plan's source into a fresh private work folder, checks and
/// unpacks it, runs each recipe step with `sh -c` in src/, digests the
/// output and posts the vouch; emits the result. The work folder is kept.
/// Server paths that leave the registry's origin are refused before any
/// request. Throws util::Error; a refused vouch ends through emit_error.
void execute_and_vouch(const client::RezoClient& client, const Json& plan, const std::string& version);

/// Unpacks a gzip-compressed tar into `dest` after the archive-safety check.
void extract_tgz(const std::filesystem::path& tgz, const std::filesystem::path& dest);

/// `src`/`output`, else <the only top-level folder>/`output` ("" and "."
/// name the folder itself). Throws util::Error when neither exists.
std::filesystem::path resolve_output(const std::filesystem::path& src, const std::string& output);

}  // namespace commands::pkg::build
