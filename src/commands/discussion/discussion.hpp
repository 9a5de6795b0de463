#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::discussion {

/// Issue categories; each value's word is also what the registry receives.
enum class DiscussionCategory { bug_report, feature_request, q_and_a, general, show_and_tell };
/// Issue states.
enum class DiscussionStatus { open, closed };

/// "bug-report", "feature-request", "q-and-a", "general", "show-and-tell".
const char* category_text(DiscussionCategory category);
/// "open", "closed".
const char* status_text(DiscussionStatus status);

struct Create {
  std::string reference;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::optional<DiscussionCategory> category;
  std::optional<std::string> image;
};
struct List {
  std::string reference;
  std::optional<DiscussionStatus> status;
  std::optional<DiscussionCategory> category;
};
/// `number` is the per-page issue number when `id` is a page reference.
struct View {
  std::string id;
  std::optional<std::string> number;
};
/// Exactly one of `body` and `body_file` is present.
struct Comment {
  std::string id;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::optional<std::string> parent_reply_id;
  std::optional<std::string> image;
  std::optional<std::string> page;
};
struct Answer {
  std::string id;
  std::string reply_id;
};
struct Triage {
  std::string id;
  std::optional<DiscussionStatus> status;
  bool pin = false;
  bool unpin = false;
  bool lock = false;
  bool unlock = false;
  std::vector<std::string> labels;
};
/// `default_` is the `--default` flag.
struct Subscribe {
  std::string id;
  bool default_ = false;
};
struct Mute {
  std::string id;
};
struct Close {
  std::string id;
  std::optional<std::string> comment;
};
struct Reopen {
  std::string id;
};
struct React {
  std::string id;
  bool remove = false;
  std::optional<std::string> note;
};
/// Exactly one of `body` and `body_file` is present.
struct Edit {
  std::string id;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
};
/// Exactly one of `body` and `body_file` is present.
struct EditComment {
  std::string id;
  std::string reply_id;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
};
struct DeleteComment {
  std::string id;
  std::string reply_id;
};
struct Delete {
  std::string id;
  bool confirm = false;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct DiscussionCommand {
  std::variant<Create, List, View, Comment, Answer, Triage, Subscribe, Mute, Close, Reopen, React, Edit, EditComment,
               DeleteComment, Delete>
      sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<DiscussionCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending. Errors are thrown as
/// util::Error; refused requests end the process through the output module.
void run(const client::RezoClient& client, const DiscussionCommand& cmd);

/// What an ID position names: a raw issue id, or a page and its per-page number.
struct PerPage {
  std::string page;
  std::string number;
};
using IssueRef = std::variant<std::string, PerPage>;

/// "page#digits" (the last '#', not the first character; no digits is
/// allowed) is a per-page reference; anything else is a raw issue id.
IssueRef parse_issue_ref(const std::string& text);

/// The issue id for `text` (and the separate per-page `number` of `view`):
/// a per-page reference costs one lookup GET; a refused lookup ends the
/// process through output::emit_error.
std::string resolve_issue_id(const client::RezoClient& client, const std::string& text,
                             const std::optional<std::string>& number = std::nullopt);

/// The issue id in a per-page lookup reply ("discussion"."id" when the reply
/// has "discussion", else "id"); nullopt when it holds no usable id.
std::optional<std::string> id_from_lookup(const Json& reply);

/// The body text: `body` when given (even empty), else the whole file
/// `body_file` as strict UTF-8, else none. Throws "cannot read --body-file ...".
std::optional<std::string> body_from(const std::optional<std::string>& body,
                                     const std::optional<std::string>& body_file);

/// The triage request body, keys in wire order; empty when nothing changes.
Json triage_body(const Triage& t);

}  // namespace commands::discussion
