#pragma once
// The `skills` verb: installs, lists and removes the program's AI-agent
// skill files under ~/.claude/skills/vorn-wiki-cli/<name>/SKILL.md.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"

namespace commands::skills {

/// The skills the program knows, in the order every "all" operation uses.
inline const std::array<std::string, 3> SKILL_NAMES = {"vorn-wiki-cli", "publishing", "installing"};

/// Variable that points the skills download at another contents API host
/// (a test server); unset means the code-hosting service's public API.
inline constexpr const char* API_BASE_ENV = "VORN_REZO_SKILLS_API_BASE";

struct Install {
  std::vector<std::string> names;
};
struct Remove {
  std::vector<std::string> names;
};
struct List {};

/// The parsed arguments of this verb group; one arm per subcommand.
struct SkillsCommand {
  std::variant<Install, Remove, List> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<SkillsCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand and prints its envelope; errors propagate.
void run(const SkillsCommand& cmd);

/// ~/.claude/skills/vorn-wiki-cli; throws "Could not determine home
/// directory" when there is no home directory.
std::filesystem::path skills_dir();

/// True when <skills dir>/<name>/SKILL.md exists (symlinks followed); false
/// also when the skills folder cannot be determined.
bool is_installed(const std::string& name);

/// All skill names when `requested` is empty, else `requested` as given
/// (duplicates kept); throws "unknown skill '{}'. Available: {}" naming the
/// first name that is not a skill.
std::vector<std::string> resolve_names(const std::vector<std::string>& requested);

/// skills/<name>/SKILL.md below the executable's folder or one of its four
/// nearest ancestors, else below the working folder; nullopt when none.
std::optional<std::filesystem::path> find_local_skill(const std::string& name);

/// The skill's text: the local copy when one is found (never downloaded
/// then), else fetched from the contents API of the program's source
/// repository, with the `gh auth token` token when there is one.
std::string fetch_skill(const std::string& name);

/// The contents API URL of the skill `name` below `api_base`.
std::string skill_url(const std::string& api_base, const std::string& name);

}  // namespace commands::skills
