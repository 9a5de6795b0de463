#include "commands/secret/secret.hpp"

namespace commands::secret {

cli::Extract<SecretCommand> augment_subcommands(CLI::App&) {
  return [] { return SecretCommand{}; };
}

void run(const client::RezoClient&, const SecretCommand&) {}

}  // namespace commands::secret
