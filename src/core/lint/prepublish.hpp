#pragma once
// The pre-publish lint of a package directory: every content check in its
// fixed group order, one list of findings.
#include <filesystem>

#include "core/lint/finding.hpp"
#include "core/manifest.hpp"

namespace core::lint {

/// Runs every check group over the package in `dir` described by
/// `manifest` and returns their findings concatenated in group order (empty:
/// the package passed). Never fails and never writes; the licence/visibility
/// comparison is not included (it needs the page record: see
/// license_visibility_finding).
Findings run_pre_publish(const std::filesystem::path& dir, const manifest::Manifest& manifest);

}  // namespace core::lint
