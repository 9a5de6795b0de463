#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "util/json.hpp"

namespace commands::pr {

/// The list filter; each value's word is also what the registry receives.
enum class PrState { open, merged, closed };

/// "open", "merged", "closed".
const char* state_text(PrState state);

/// `files` holds at least one local path, in command-line order.
struct Create {
  std::string reference;
  std::string title;
  std::optional<std::string> body;
  bool draft = false;
  std::vector<std::string> files;
};
struct List {
  std::string reference;
  std::optional<PrState> status;
};
struct View {
  std::string id;
};
struct Comment {
  std::string id;
  std::string body;
  std::optional<std::string> image;
  std::optional<std::string> page;
};
struct Merge {
  std::string id;
};
struct Close {
  std::string id;
};
struct Diff {
  std::string id;
};
struct Review {
  std::string id;
  bool approve = false;
  bool request_changes = false;
  std::optional<std::string> body;
};
struct Revert {
  std::string id;
};
struct Ready {
  std::string id;
};
struct Reopen {
  std::string id;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct PrCommand {
  std::variant<Create, List, View, Comment, Merge, Close, Diff, Review, Revert, Ready, Reopen> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<PrCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending. Local checks (files, review
/// action) come before any request; errors are thrown as util::Error.
void run(const client::RezoClient& client, const PrCommand& cmd);

/// The repository path sent for a --files value: leading "./" pieces
/// removed, then every '\' turned into '/'.
std::string repo_path_of(const std::string& value);

/// The create request's "files": {"path", "content"} per value, each an
/// existing regular file read as UTF-8 text. Throws on the first bad file.
Json file_entries(const std::vector<std::string>& files);

}  // namespace commands::pr
