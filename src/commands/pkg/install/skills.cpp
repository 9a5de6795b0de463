/*
 * Copies a component package's skill folders into the user's skills root and keeps track of which
 * of them the package owns. component_skill_names lists what the package ships, and
 * recorded_skills reads what an earlier install recorded as delivered. reconcile_component_skills
 * uses both: it calls the claim first, refreshes owned folders, skips foreign ones and removes
 * dropped ones. skill_reconcile_hints turns that outcome into user messages, and
 * remove_delivered_skills deletes owned folders on its own.
 */
#include "commands/pkg/install/skills.hpp"

#include <algorithm>

#include "commands/pkg/install/staging.hpp"
#include "core/paths.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace commands::pkg::install {

namespace {

std::string joined(const std::vector<std::string>& names) {
  return util::join(names, ", ");
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

fs::path user_skills_root() {
  auto home = util::home_dir();
  // Without a home directory, the path is relative to the process's working directory.
  return (home ? *home : fs::path(".")) / ".claude" / "skills";
}

std::vector<std::string> component_skill_names(const fs::path& package_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing or unreadable skills folder yields an empty list rather than an error.
  fs::directory_iterator it(package_dir / "skills", ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An iteration error ends the listing, keeping the names found so far.
    if (ec) break;
    std::error_code st;
    // is_regular_file follows links, and an error during the check counts as "no skill here".
    if (!fs::is_regular_file(it->path() / "SKILL.md", st)) continue;
    std::string name = util::to_utf8_lossy(it->path().filename().string());
    // Names that are not plain are skipped, so later joins with skills_root stay one level below
    // it.
    if (core::paths::is_plain_name(name)) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> recorded_skills(const Json& record) {
  std::vector<std::string> out;
  if (!record.is_object()) return out;
  auto it = record.find("delivered_skills");
  if (it == record.end() || !it->is_array()) return out;
  for (const auto& item : *it)
    if (item.is_string() && core::paths::is_plain_name(item.get<std::string>())) out.push_back(item.get<std::string>());
  return out;
}

SkillReconcile reconcile_component_skills(const fs::path& package_dir, const fs::path& skills_root,
                                          const std::vector<std::string>& previously_delivered,
                                          const SkillClaim& claim) {
  SkillReconcile r;
  std::vector<std::string> names = component_skill_names(package_dir);
  // Every name is judged first, so the claim covers all that will be written.
  std::vector<std::string> to_deliver;
  for (const auto& name : names) {
    std::error_code ec;
    // A folder that exists now but was not delivered by this package before belongs to another
    // source and is never written. An error from exists counts as absent.
    if (fs::exists(skills_root / name, ec) && !contains(previously_delivered, name))
      r.collisions.push_back(name);
    else
      to_deliver.push_back(name);
  }
  if (claim) claim(to_deliver);
  for (const auto& name : to_deliver) {
    fs::path target = skills_root / name;
    std::error_code ec;
    // symlink_status also catches a dangling link, which exists reports as absent, so it is
    // cleared before copying too.
    if (fs::exists(target, ec) || fs::is_symlink(fs::symlink_status(target, ec))) {
      fs::remove_all(target, ec);
      if (ec) util::fail_os(ec.value());
    }
    // A failure here throws after earlier names were already copied; the claim already covers
    // every name in to_deliver.
    copy_dir_all(package_dir / "skills" / name, target);
    r.delivered.push_back(name);
  }
  for (const auto& name : previously_delivered) {
    // A name still shipped was refreshed above, so only dropped names are removed. Removal errors
    // are ignored, but the name is still reported as removed.
    if (!core::paths::is_plain_name(name) || contains(names, name)) continue;
    std::error_code ec;
    fs::remove_all(skills_root / name, ec);
    r.removed.push_back(name);
  }
  std::sort(r.delivered.begin(), r.delivered.end());
  std::sort(r.collisions.begin(), r.collisions.end());
  std::sort(r.removed.begin(), r.removed.end());
  return r;
}

hints::Hints skill_reconcile_hints(const std::string& package, const SkillReconcile& result) {
  hints::Hints out;
  // Collisions come first as warnings, then the delivered and removed summaries, each only when
  // non-empty.
  for (const auto& name : result.collisions)
    out.push_back(hints::Hint::warn("SKILL_COLLISION", "skill '" + name + "' already exists and wasn't delivered by " +
                                                           package + "; left it untouched")
                      .with_action("part-usage skills should be namespaced by their part (e.g. bq25792-usage); "
                                   "rename to avoid the clash"));
  if (!result.delivered.empty())
    out.push_back(
        hints::Hint::info("SKILLS_DELIVERED", package + " installed " + std::to_string(result.delivered.size()) +
                                                  " skill(s) to ~/.claude/skills: " + joined(result.delivered)));
  if (!result.removed.empty())
    out.push_back(hints::Hint::info("SKILLS_REMOVED", package + " removed " + std::to_string(result.removed.size()) +
                                                          " skill(s) this version dropped: " + joined(result.removed)));
  return out;
}

void remove_delivered_skills(const fs::path& skills_root, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (!core::paths::is_plain_name(name)) continue;
    std::error_code ec;
    fs::remove_all(skills_root / name, ec);
  }
}

}  // namespace commands::pkg::install
