#include "commands/admin/admin.hpp"
#include "cli/cli.hpp"

namespace commands::admin {

cli::Extract<AdminCommand> augment_subcommands(CLI::App&) {
  return [] { return AdminCommand{}; };
}

void run(const client::RezoClient&, const AdminCommand&) {}

}  // namespace commands::admin
