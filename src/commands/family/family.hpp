#pragma once
#include <string>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::family {

/// `family show`: the anchor and member children.
struct Show {
  std::string reference;
};
/// `family add-child`: `child` is sent exactly as typed.
struct AddChild {
  std::string reference;
  std::string child;
};
/// `family remove-child`.
struct RemoveChild {
  std::string reference;
  std::string child;
};
/// `family anchor`: the child must already be a member.
struct Anchor {
  std::string reference;
  std::string child;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct FamilyCommand {
  std::variant<Show, AddChild, RemoveChild, Anchor> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<FamilyCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const FamilyCommand& cmd);

}  // namespace commands::family
