#include "commands/breadcrumb/breadcrumb.hpp"

namespace commands::breadcrumb {

cli::Extract<BreadcrumbCommand> augment_subcommands(CLI::App&) {
  return [] { return BreadcrumbCommand{}; };
}

void run(const client::RezoClient&, const BreadcrumbCommand&) {}

}  // namespace commands::breadcrumb
