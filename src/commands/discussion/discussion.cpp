#include "commands/discussion/discussion.hpp"
#include "cli/cli.hpp"

namespace commands::discussion {

cli::Extract<DiscussionCommand> augment_subcommands(CLI::App&) {
  return [] { return DiscussionCommand{}; };
}

void run(const client::RezoClient&, const DiscussionCommand&) {}

}  // namespace commands::discussion
