/*
 * Registers the install arguments on a command and turns the parsed values, together with
 * environment switches, into the Opts policy. augment_install_args only binds fields of
 * InstallArgs, so from_args must run after parsing for those fields to hold the command line's
 * values.
 */
#include "commands/pkg/install/options.hpp"
#include "cli/cli.hpp"

#include "util/text.hpp"

namespace commands::pkg::install {

void augment_install_args(CLI::App& app, InstallArgs& args) {
  cli::list(app, "REFS", args.refs, "Packages to install (owner/slug[@spec]); empty reinstalls from .installed.json")
      ->type_name("REFS");
  cli::option(app, "--org", args.org, "")->type_name("ORG");
  cli::flag(app, "-D,--dev", args.dev, "Include root packages' devDependencies");
  cli::flag(app, "--allow-unsigned", args.allow_unsigned, "Install even when integrity/signature can't be verified");
  cli::flag(app, "--allow-sudo", args.allow_sudo, "Permit a package's install script to run as root");
  cli::flag(app, "--ignore-scripts", args.ignore_scripts, "Skip running install/postinstall scripts");
  cli::option(app, "--platform", args.platform, "Resolve for a specific platform (windows|macos|linux|any)")
      ->type_name("PLATFORM");
}

Opts Opts::from_args(const InstallArgs& args) {
  // A switch counts only when its value is in the listed set, so "true" or "yes" leave it off.
  auto on = [](const char* var) { return util::env_is(var, {"1"}); };
  Opts o;
  o.org = args.org;
  o.platform = args.platform;
  o.dev = args.dev;
  // Flags and switches are OR-ed, so the environment can turn a permissive setting on but cannot
  // turn off one given on the command line.
  o.allow_unsigned = args.allow_unsigned || on("RADARAV_ALLOW_UNSIGNED");
  o.allow_sudo = args.allow_sudo || on("RADARAV_ALLOW_SUDO") || on("VORN_REZO_ALLOW_SUDO");
  o.ignore_scripts = args.ignore_scripts || on("RADARAV_IGNORE_SCRIPTS");
  return o;
}

}  // namespace commands::pkg::install
