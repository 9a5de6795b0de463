#pragma once
// The pkg verbs that work only on the package source in the current
// directory: scaffolding (init), packing (pack) and version bumps (version).
#include <filesystem>
#include <string>
#include <vector>

#include "commands/pkg/args.hpp"

namespace commands::pkg::local {

/// Scaffolds a package directory named after the slug in the current
/// directory and emits what it created. Throws util::Error for an invalid
/// slug, archetype or type, a non-empty target without --force, and file
/// system errors (files already written stay).
void init(const InitArgs& args);

/// Packs the current directory into <slug>-<version>.tgz (or --out) and
/// emits its path, file count, size, integrity and held-back media. Ends
/// through fail_validation when the manifest fails the local checks.
void pack(const PackArgs& args);

/// Bumps `version` in ./package.json (rewritten pretty, whole) and emits
/// {from, to}. Throws util::Error when there is no package.json, it is not a
/// JSON object, or the bump fails; nothing is written then.
void version(const VersionArgs& args);

/// The process's current directory; the OS error unchanged.
std::filesystem::path cwd();

/// package.json, README.md, docs/HERO.md, then install.sh and uninstall.sh
/// (with_scripts), then SKILL.md (with_skill).
std::vector<std::string> file_list(bool with_scripts, bool with_skill);

/// Creates the parent folders and writes `contents` whole, replacing any
/// previous content. The OS error unchanged.
void write_file(const std::filesystem::path& path, const std::string& contents);

/// write_file, then permission bits 0755.
void write_script(const std::filesystem::path& path, const std::string& contents);

/// Ends the process (exit 1) with data {"stage": "validate"} and one error
/// hint VALIDATION per problem, in order.
[[noreturn]] void fail_validation(const std::vector<std::string>& problems);

}  // namespace commands::pkg::local
