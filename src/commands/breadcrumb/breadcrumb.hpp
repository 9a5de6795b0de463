#pragma once
#include <optional>
#include <string>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "commands/common.hpp"
#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::breadcrumb {

/// How the page relates to the breadcrumb's target; written and sent as
/// the same lower-case word.
enum class BreadcrumbCategory { related, fork, alternative, tutorial };

/// The category's word.
const char* category_text(BreadcrumbCategory category);

/// `breadcrumb list REFERENCE`: approved breadcrumbs only.
struct List {
  std::string reference;
};
/// `breadcrumb post REFERENCE --label ... [--target-url ...] [--category ...]`.
struct Post {
  std::string reference;
  std::string label;
  std::optional<std::string> target_url;
  std::optional<BreadcrumbCategory> category;
};
/// `breadcrumb approve ID`.
struct Approve {
  std::string id;
};
/// `breadcrumb reject ID`.
struct Reject {
  std::string id;
};
/// `breadcrumb follow ID [--remove]`.
struct Follow {
  std::string id;
  bool remove = false;
};
/// `breadcrumb pin ID [--remove]`.
struct Pin {
  std::string id;
  bool remove = false;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct BreadcrumbCommand {
  std::variant<List, Post, Approve, Reject, Follow, Pin> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<BreadcrumbCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand: one request; a pending post gets advice on
/// who can approve it.
void run(const client::RezoClient& client, const BreadcrumbCommand& cmd);

/// The BREADCRUMB_PENDING hint a 2xx post answer warrants, if any: only a
/// boolean true `pending` counts.
std::optional<hints::Hint> pending_hint(const Json& answer);

}  // namespace commands::breadcrumb
