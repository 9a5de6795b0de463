#include "commands/skills/skills.hpp"

namespace commands::skills {

cli::Extract<SkillsCommand> augment_subcommands(CLI::App&) {
  return [] { return SkillsCommand{}; };
}

void run(const SkillsCommand&) {}

}  // namespace commands::skills
