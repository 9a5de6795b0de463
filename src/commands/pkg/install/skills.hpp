#pragma once
// Delivery of a component package's AI-agent skills (skills/<name>/SKILL.md)
// into the user's skills folder, never over a skill from another source.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::pkg::install {

namespace fs = std::filesystem;

/// The outcome of one delivery; each list sorted by byte order.
struct SkillReconcile {
  std::vector<std::string> delivered;   // copied in this delivery
  std::vector<std::string> collisions;  // present already and not ours: untouched
  std::vector<std::string> removed;     // ours before, no longer shipped: removed
};

/// ~/.claude/skills (./.claude/skills without a home).
fs::path user_skills_root();

/// The sorted names of the folders under <package_dir>/skills holding a
/// SKILL.md file (a link to one counts); empty when there is none.
std::vector<std::string> component_skill_names(const fs::path& package_dir);

/// The names of `delivered_skills` in `record` that are texts and plain
/// names (`core::paths::is_plain_name`); anything else is dropped. Only
/// plain names are ever removed or written.
std::vector<std::string> recorded_skills(const Json& record);

/// Called once by a delivery, before it copies or removes anything, with
/// the names it is about to copy (sorted): the caller records that the
/// package owns them first, so that no interruption leaves a delivered
/// folder no record owns. A throw stops the delivery before any change.
using SkillClaim = std::function<void(const std::vector<std::string>& names)>;

/// Copies each skill of the package into `skills_root`, refreshing those
/// listed in `previously_delivered` and leaving any other existing folder
/// untouched; removes previously delivered skills no longer shipped.
/// Throws util::Error (OS error text) when refreshing or copying fails.
SkillReconcile reconcile_component_skills(const fs::path& package_dir, const fs::path& skills_root,
                                          const std::vector<std::string>& previously_delivered,
                                          const SkillClaim& claim = {});

/// SKILL_COLLISION per collision, then SKILLS_DELIVERED and SKILLS_REMOVED.
hints::Hints skill_reconcile_hints(const std::string& package, const SkillReconcile& result);

/// Removes <skills_root>/<name> for each skill name (others skipped),
/// ignoring every error.
void remove_delivered_skills(const fs::path& skills_root, const std::vector<std::string>& names);

}  // namespace commands::pkg::install
