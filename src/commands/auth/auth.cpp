#include "commands/auth/auth.hpp"

namespace commands::auth {

cli::Extract<AuthCommand> augment_subcommands(CLI::App&) {
  return [] { return AuthCommand{}; };
}

void run(const client::RezoClient&, const AuthCommand&) {}

}  // namespace commands::auth
