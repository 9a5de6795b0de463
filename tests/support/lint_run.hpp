#pragma once
// Runs one lint check group over a small package written to a folder.
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.hpp"
#include "core/lint/context.hpp"
#include "core/lint/finding.hpp"

namespace testsupport::lint {

using Group = core::lint::Findings (*)(core::lint::Context&);
using Files = std::vector<std::pair<std::string, std::string>>;

/// "B: message" for blocking findings, "W: message" for warnings.
inline std::vector<std::string> shown(const core::lint::Findings& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(std::string(f.is_warning() ? "W: " : "B: ") + f.message);
  return out;
}

/// Writes `files` below `dir`, then runs `g` over it with `manifest`.
inline std::vector<std::string> run(Group g, const Json& manifest, const Files& files, const TempDir& dir) {
  for (const auto& [rel, content] : files) dir.write(rel, content);
  core::manifest::Manifest m{"package.json", manifest};
  core::lint::Context c(dir.path(), m);
  return shown(g(c));
}

inline std::vector<std::string> run(Group g, const Json& manifest, const Files& files = {}) {
  TempDir dir;
  return run(g, manifest, files, dir);
}

}  // namespace testsupport::lint
