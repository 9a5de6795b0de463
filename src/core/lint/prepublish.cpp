#include "core/lint/prepublish.hpp"

#include "core/lint/context.hpp"

namespace core::lint {

Findings run_pre_publish(const std::filesystem::path& dir, const manifest::Manifest& manifest) {
  using Group = Findings (*)(Context&);
  static constexpr Group k_groups[] = {
      group_readme,
      group_files_entries,
      group_skill_frontmatter,
      group_skill_version,
      group_secrets,
      group_install_script,
      group_prompt_injection,
      group_tags,
      group_hero_presence,
      group_readme_images,
      group_readme_video,
      group_hero_text,
      group_component,
      group_viewer,
      group_hero_in_readme,
      group_binary_in_repo,
      group_pkg_vs_release,
      group_title_is_slug,
      group_readme_shadowed,
      group_deps_undeclared,
      group_license_file,
      group_ui_linter,
      group_discovery,
      group_skill_placement,
      group_executability,
      group_hero_not_in_files,
      group_sheets,
  };
  Context context(dir, manifest);
  Findings out;
  for (Group g : k_groups)
    for (auto& f : g(context)) out.push_back(std::move(f));
  return out;
}

}  // namespace core::lint
