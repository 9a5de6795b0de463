#include "commands/shortcut/shortcut.hpp"

namespace commands::shortcut {

cli::Extract<ShortcutCommand> augment_subcommands(CLI::App&) {
  return [] { return ShortcutCommand{}; };
}

void run(const client::RezoClient&, const ShortcutCommand&) {}

}  // namespace commands::shortcut
