/*
 * Builds the argument tree of the discussion verb, with fifteen subcommands each bound to its own
 * struct through cli::Arms. Fixed word tables feed cli::choice, so categories and statuses reach
 * the structs as enum values, never as free text. positional registers required bare arguments.
 * body_options makes -b/--body and --body-file exclude each other and, where a body is needed,
 * checks after parsing that one of them was given.
 */
#include "cli/cli.hpp"
#include "commands/discussion/discussion.hpp"

namespace commands::discussion {

namespace {

using cli::Word;

// A fresh vector is built on each call, since create and list both use it. The words match
// category_text one for one, so a parsed value maps back to the same word on the wire.
std::vector<Word<DiscussionCategory>> category_words() {
  return {{"bug-report", DiscussionCategory::bug_report, ""},
          {"feature-request", DiscussionCategory::feature_request, ""},
          {"q-and-a", DiscussionCategory::q_and_a, "Shown as \"question\" in the UI"},
          {"general", DiscussionCategory::general, ""},
          {"show-and-tell", DiscussionCategory::show_and_tell, ""}};
}

// The two status words match status_text, so --status open sends "open".
std::vector<Word<DiscussionStatus>> status_words() {
  return {{"open", DiscussionStatus::open, ""}, {"closed", DiscussionStatus::closed, ""}};
}

// The name has no dash, so this registers a positional; required makes CLI11 refuse a missing one.
// help defaults to empty, and value_name is what the help shows.
void positional(CLI::App& app, const std::string& name, std::string& target, const std::string& value_name,
                const std::string& help = "") {
  cli::option(app, name, target, help)->type_name(value_name)->required();
}

// -b/--body and --body-file exclude each other; where a body is required,
// one of the two must be given.
void body_options(CLI::App& app, std::optional<std::string>& body, std::optional<std::string>& body_file,
                  const std::string& file_help, bool required) {
  auto* b = cli::option(app, "-b,--body", body, "")->type_name("BODY");
  auto* f = cli::option(app, "--body-file", body_file, file_help)->type_name("BODY_FILE");
  // Exclusion is declared in both directions, so giving both options is refused whichever comes
  // first.
  b->excludes(f);
  f->excludes(b);
  // Requiring either option cannot be done with ->required() on one of them, so a callback checks
  // both counts after parsing, and the error names --body.
  if (required)
    app.callback([b, f] {
      if (b->count() == 0 && f->count() == 0) throw CLI::RequiredError("--body <BODY>");
    });
}

// Shared help strings: the reply id text for edit-comment and delete-comment, and the body-file
// text for create, edit and edit-comment.
const char* k_reply_id_help = "Reply id (from `issue view <id>`)";
const char* k_body_file_help = "Read the body from a file (long or multi-line bodies)";

}  // namespace

cli::Extract<DiscussionCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<DiscussionCommand> arms(verb);
  {
    auto [app, a] = arms.add<Create>("create", "Open an issue on a page");
    cli::reference(*app, a.reference);
    cli::option(*app, "--title", a.title, "")->type_name("TITLE")->required();
    // create is the one body_options caller that passes false, so an issue may be opened with no
    // body at all.
    body_options(*app, a.body, a.body_file, k_body_file_help, false);
    // When --category is omitted, the optional stays empty and create sends no category key.
    cli::choice(*app, "--category", "CATEGORY", a.category, category_words(),
                "Omit to let the server default it to general");
    cli::option(*app, "--image", a.image, "Attach an image: uploads it and embeds the URL in the body as markdown")
        ->type_name("IMAGE");
  }
  {
    auto [app, a] = arms.add<List>("list", "List a page's issues");
    cli::reference(*app, a.reference);
    cli::choice(*app, "--status", "STATUS", a.status, status_words(),
                "Filter by status (a typo'd filter used to return the wrong rows)");
    cli::choice(*app, "--category", "CATEGORY", a.category, category_words(),
                "Filter by category (a typo'd filter would silently match nothing)");
  }
  {
    auto [app, a] = arms.add<View>("view", "View an issue + replies");
    positional(*app, "id", a.id, "ID");
    // A second bare argument; resolve_issue_id uses it as the per-page number, with id taken as
    // the page.
    cli::option(*app, "number", a.number, "Per-page issue number when `id` is <owner>/<slug>")->type_name("NUMBER");
  }
  {
    auto [app, a] = arms.add<Comment>("comment", "Reply to an issue");
    positional(*app, "id", a.id, "ID");
    // A reply needs a body, so required is true here, as it is for edit and edit-comment.
    body_options(*app, a.body, a.body_file, "Read the reply body from a file (long or multi-line bodies)", true);
    // The value is kept as text and sent as parent_reply_id only when given.
    cli::option(*app, "--parent", a.parent_reply_id, "")->type_name("PARENT_REPLY_ID");
    cli::option(*app, "--image", a.image, "Attach an image: uploads it and embeds the URL in the reply body")
        ->type_name("IMAGE");
    // When --page is not given, comment resolves the page for the image from the discussion
    // itself.
    cli::option(*app, "--page", a.page,
                "Override the page <owner>/<slug> for the attachment (auto-resolved from the discussion otherwise)")
        ->type_name("PAGE");
  }
  {
    auto [app, a] = arms.add<Answer>("answer", "Mark a reply as the answer");
    positional(*app, "id", a.id, "ID");
    // Two bare arguments, in order: the issue id, then the reply id.
    positional(*app, "reply_id", a.reply_id, "REPLY_ID");
  }
  {
    auto [app, a] = arms.add<Triage>("triage", "Pin / lock / set status / set labels (triage)");
    positional(*app, "id", a.id, "ID");
    cli::choice(*app, "--status", "STATUS", a.status, status_words(), "");
    // No exclusion is declared between --pin and --unpin (nor between --lock and --unlock). If
    // both are given, triage_body sends is_pinned as true.
    cli::flag(*app, "--pin", a.pin, "");
    cli::flag(*app, "--unpin", a.unpin, "");
    cli::flag(*app, "--lock", a.lock, "");
    cli::flag(*app, "--unlock", a.unlock, "");
    // One value per occurrence; repeating the option adds labels.
    cli::list(*app, "--label", a.labels, "")
        ->type_name("LABELS")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  {
    auto [app, a] = arms.add<Subscribe>("subscribe", "Subscribe to an issue's notifications");
    positional(*app, "id", a.id, "ID");
    // Maps to the "default" subscription state; without it, subscribe sends "subscribed".
    cli::flag(*app, "--default", a.default_,
              "Reset to the default instead (participating if you've participated, else none)");
  }
  {
    auto [app, a] = arms.add<Mute>("mute", "Mute an issue's notifications");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<Close>("close", "Close an issue (triage status=closed)");
    positional(*app, "id", a.id, "ID");
    // When given, run posts this reply before changing the status.
    cli::option(*app, "-c,--comment", a.comment, "Post a closing comment first, then close")->type_name("COMMENT");
  }
  {
    auto [app, a] = arms.add<Reopen>("reopen", "Reopen a closed issue (triage status=open)");
    positional(*app, "id", a.id, "ID");
  }
  {
    auto [app, a] = arms.add<React>("react", "React (high-five) to an issue");
    positional(*app, "id", a.id, "ID");
    // --remove switches the reaction request from POST to DELETE on the same route and body.
    cli::flag(*app, "--remove", a.remove, "");
    cli::option(*app, "--note", a.note, "")->type_name("NOTE");
  }
  {
    auto [app, a] = arms.add<Edit>("edit", "Edit an issue body");
    positional(*app, "id", a.id, "ID");
    // edit needs a body, so one of -b and --body-file must be given.
    body_options(*app, a.body, a.body_file, k_body_file_help, true);
  }
  {
    auto [app, a] = arms.add<EditComment>("edit-comment", "Edit one of an issue's replies");
    positional(*app, "id", a.id, "ID");
    positional(*app, "reply_id", a.reply_id, "REPLY_ID", k_reply_id_help);
    body_options(*app, a.body, a.body_file, k_body_file_help, true);
  }
  {
    auto [app, a] = arms.add<DeleteComment>("delete-comment", "Delete one of an issue's replies, leaving a tombstone");
    positional(*app, "id", a.id, "ID");
    // reply_id is a second required positional, which the help says comes from `issue view <id>`.
    positional(*app, "reply_id", a.reply_id, "REPLY_ID", k_reply_id_help);
  }
  {
    auto [app, a] = arms.add<Delete>("delete", "Delete a whole issue (--confirm)");
    positional(*app, "id", a.id, "ID");
    // run checks this flag and refuses to send the DELETE without it.
    cli::flag(*app, "--confirm", a.confirm, "Deleting an issue removes it and every reply for everyone");
  }
  return arms.extract();
}

}  // namespace commands::discussion
