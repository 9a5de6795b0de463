#pragma once
// `pkg lint`: the pre-publish checks on the package in the current directory
// as a dry run of a publish, with an optional SKILL.md front-matter repair.
#include "commands/pkg/args.hpp"
#include "commands/pkg/pkg.hpp"

namespace commands::pkg::local {

/// Repairs SKILL.md front matter first with --fix, then reports the
/// manifest's problems and blocking findings as errors and the rest as
/// warnings: `output::emit` (with stale-range hints) without errors,
/// `output::fail` with them. Asks the registry only for the page record
/// (when the manifest has a slug) and the dependencies' latest versions; a
/// failed lookup is ignored. Throws util::Error for a missing directory or
/// manifest and a failed rewrite (files rewritten before it stay).
void lint(const ClientSource& client, const LintArgs& args);

}  // namespace commands::pkg::local
