#pragma once
// The install arguments on the command line and the install policy built
// from them and the environment.
#include <optional>
#include <string>

#include "cli/fwd.hpp"
#include "commands/pkg/args.hpp"

namespace commands::pkg::install {

/// Adds the seven install arguments, in order, to `install` or `add`,
/// bound to `args`.
void augment_install_args(CLI::App& app, InstallArgs& args);

/// The policy an install runs under.
struct Opts {
  std::optional<std::string> org;
  std::optional<std::string> platform;
  bool dev = false;
  bool allow_unsigned = false;
  bool allow_sudo = false;
  bool ignore_scripts = false;

  /// Copies org, platform and dev; each permissive flag is also turned on
  /// by its environment switches set to exactly "1" (RADARAV_ALLOW_UNSIGNED;
  /// RADARAV_ALLOW_SUDO or VORN_REZO_ALLOW_SUDO; RADARAV_IGNORE_SCRIPTS).
  static Opts from_args(const InstallArgs& args);
};

}  // namespace commands::pkg::install
