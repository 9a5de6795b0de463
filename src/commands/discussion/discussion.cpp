/*
 * Carries out the parsed discussion subcommands against the registry. An issue reference is
 * resolved first: parse_issue_ref splits "page#digits" text, and resolve_issue_id turns that form
 * into a raw id with one lookup GET, reading the id through id_from_lookup, while any other text
 * is used as is. Bodies come from body_from, and an uploaded image can be embedded before sending.
 * Most arms end in one req::call on a path from issue_path or reply_path; close first posts a
 * reply with expect_ok and then sets the status.
 */
#include "commands/discussion/discussion.hpp"

#include "commands/attach/attach.hpp"
#include "commands/request.hpp"
#include "hints/catalog.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"

namespace commands::discussion {

namespace {

using req::Method;
using req::Seg;

// tail is appended after req::path, so it is taken literally rather than as a segment:
// issue_path("42", "/replies") ends in /42/replies.
std::string issue_path(const std::string& id, const char* tail = "") {
  return req::path("/api/discussions/{}", {Seg{id}}) + tail;
}

std::string reply_path(const std::string& id, const std::string& reply_id, const char* tail = "") {
  return req::path("/api/discussions/{}/replies/{}", {Seg{id}, Seg{reply_id}}) + tail;
}

// The page goes through req::Ref and the number through Seg. A reply with no usable id throws an
// error naming page#number, e.g. "docs#3".
std::string lookup_per_page_issue(const client::RezoClient& client, const std::string& page,
                                  const std::string& number) {
  std::string target = req::path("/api/pages/{}/issues/{}", {req::Ref{page}, Seg{number}});
  Json reply = req::expect_ok(client, {Method::Get, target});
  if (auto id = id_from_lookup(reply)) return *id;
  throw util::Error("could not resolve " + page + "#" + number + ": the page issue lookup returned no id");
}

// Turns an optional enum into an optional word, so the query and body builders leave the key out
// when it is empty.
std::optional<std::string> category_word(const std::optional<DiscussionCategory>& c) {
  if (!c) return std::nullopt;
  return category_text(*c);
}

std::optional<std::string> status_word(const std::optional<DiscussionStatus>& s) {
  if (!s) return std::nullopt;
  return status_text(*s);
}

void create(const client::RezoClient& client, const Create& a) {
  // For create, the body may be absent, and embed_image receives that optional body.
  std::optional<std::string> body = body_from(a.body, a.body_file);
  if (a.image) body = attach::embed_image(client, a.reference, *a.image, body);
  // When an image was attached, the discussion_image hint is not added.
  bool with_image = a.image.has_value();
  req::call(client,
            {Method::Post, req::path("/api/pages/{}/discussions", {req::Ref{a.reference}}),
             req::Body().set("title", a.title).opt("body", body).opt("category", category_word(a.category))},
            req::Ending().after_catalog().ok([with_image](Json& data, hints::Hints& hs) {
              if (!with_image)
                if (auto h = hints::catalog::discussion_image(data)) hs.push_back(std::move(*h));
            }));
}

void comment(const client::RezoClient& client, const Comment& a) {
  // The id is resolved before the body is read, so an unresolvable reference fails before the body
  // file is opened.
  std::string id = resolve_issue_id(client, a.id);
  // comment requires a body at parse time, so body_from either returns a value or throws while
  // reading the file.
  std::string body = *body_from(a.body, a.body_file);
  if (a.image) {
    // The image's page comes from --page or is resolved through the issue's own path.
    std::string page = attach::page_for_image(client, a.page, issue_path(id), "discussion");
    body = attach::embed_image(client, page, *a.image, body);
  }
  req::call(client, {Method::Post, issue_path(id, "/replies"),
                     req::Body().set("body", body).opt("parent_reply_id", a.parent_reply_id)});
}

void subscription(const client::RezoClient& client, const std::string& id, const char* state) {
  // state is "default", "subscribed" or "muted"; the not-deployed payload carries only the id.
  req::call(client, {Method::Put, issue_path(id, "/subscription"), req::Body().set("state", state)},
            req::Ending().unavailable(req::Unavailable{
                Json{{"id", id}},
                req::not_deployed_hint(
                    "issue subscribe/mute (PUT /api/discussions/:id/subscription) is not live on this registry yet",
                    "the verb is wired; retry once the server deploys the subscription endpoint"),
                req::NotDeployed::Uncoded404}));
}

// Shared by close and reopen; it sends only the status key to the triage route.
void set_status(const client::RezoClient& client, const std::string& id, DiscussionStatus status) {
  req::call(client, {Method::Put, issue_path(id, "/triage"), req::Body().set("status", status_text(status))});
}

}  // namespace

const char* category_text(DiscussionCategory category) {
  // Every enumerator returns its own word; the trailing return is reached only by a value outside
  // the enum.
  switch (category) {
  case DiscussionCategory::bug_report:
    return "bug-report";
  case DiscussionCategory::feature_request:
    return "feature-request";
  case DiscussionCategory::q_and_a:
    return "q-and-a";
  case DiscussionCategory::general:
    return "general";
  case DiscussionCategory::show_and_tell:
    return "show-and-tell";
  }
  return "general";
}

const char* status_text(DiscussionStatus status) {
  // Any value other than closed maps to "open".
  return status == DiscussionStatus::closed ? "closed" : "open";
}

IssueRef parse_issue_ref(const std::string& text) {
  // rfind finds the last '#', so "a#b#12" splits into page "a#b" and number "12". A leading '#'
  // such as "#12" stays a raw id.
  auto hash = text.rfind('#');
  if (hash == std::string::npos || hash == 0) return text;
  std::string number = text.substr(hash + 1);
  // Any non-digit turns the whole text into a raw id ("page#1a"). An empty tail passes the loop,
  // so "page#" becomes PerPage{"page", ""}.
  for (char c : number)
    if (c < '0' || c > '9') return text;
  return PerPage{text.substr(0, hash), number};
}

std::string resolve_issue_id(const client::RezoClient& client, const std::string& text,
                             const std::optional<std::string>& number) {
  // With an explicit number (view), the text is taken whole as the page, without looking for '#'.
  if (number) return lookup_per_page_issue(client, text, *number);
  return std::visit(util::overloaded{
                        [](const std::string& raw) { return raw; },
                        [&](const PerPage& p) { return lookup_per_page_issue(client, p.page, p.number); },
                    },
                    parse_issue_ref(text));
}

std::optional<std::string> id_from_lookup(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const Json* holder = &reply;
  // A reply wrapped as {"discussion": {...}} is read from the inner object; otherwise the top
  // level is read.
  if (auto d = reply.find("discussion"); d != reply.end()) holder = &*d;
  if (!holder->is_object()) return std::nullopt;
  auto id = holder->find("id");
  if (id == holder->end()) return std::nullopt;
  // An empty, null or structured id would address another route (the
  // collection itself, or "/null"): it is no id.
  if (id->is_string()) {
    std::string text = id->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
  }
  // A numeric id becomes its JSON text, e.g. 42 becomes "42".
  if (id->is_number()) return id->dump();
  return std::nullopt;
}

std::optional<std::string> body_from(const std::optional<std::string>& body,
                                     const std::optional<std::string>& body_file) {
  // --body wins even when empty; the options exclude each other at parse time in any case.
  if (body) return body;
  if (!body_file) return std::nullopt;
  // A failed read is rethrown with the message prefixed by the file name.
  return util::with_context("cannot read --body-file " + *body_file, [&] { return util::read_text(*body_file); });
}

Json triage_body(const Triage& t) {
  // Keys are set in the order status, is_pinned, is_locked, labels, and any flag that was not
  // given leaves its key out.
  req::Body body;
  if (t.status) body.set("status", status_text(*t.status));
  // is_pinned takes the value of --pin, so --unpin alone sends false; with neither flag, the key
  // is omitted.
  if (t.pin || t.unpin) body.set("is_pinned", t.pin);
  if (t.lock || t.unlock) body.set("is_locked", t.lock);
  if (!t.labels.empty()) body.set("labels", t.labels);
  return std::move(body).json();
}

void run(const client::RezoClient& client, const DiscussionCommand& cmd) {
  std::visit(
      util::overloaded{
          [&](const Create& a) { create(client, a); },
          [&](const List& a) {
            std::string query =
                req::Query().add("status", status_word(a.status)).add("category", category_word(a.category)).str();
            // Empty status and category words drop out of the query, so a bare list asks for all
            // issues of the page.
            req::call(client, {Method::Get, req::path("/api/pages/{}/discussions", {req::Ref{a.reference}}) + query});
          },
          [&](const View& a) {
            // Only view passes the separate number to resolve_issue_id.
            req::call(client, {Method::Get, issue_path(resolve_issue_id(client, a.id, a.number))});
          },
          [&](const Comment& a) { comment(client, a); },
          [&](const Answer& a) {
            std::string id = resolve_issue_id(client, a.id);
            // The answer mark is a PUT with an empty JSON object as its body.
            req::call(client, {Method::Put, reply_path(id, a.reply_id, "/answer"), Json::object()});
          },
          [&](const Triage& a) {
            std::string id = resolve_issue_id(client, a.id);
            Json body = triage_body(a);
            // The emptiness check comes after resolution, so a per-page reference still costs its
            // lookup GET before the refusal.
            if (body.empty())
              throw util::Error("nothing to triage: pass --status, --pin/--unpin, --lock/--unlock, or --label");
            req::call(client, {Method::Put, issue_path(id, "/triage"), std::move(body)});
          },
          [&](const Subscribe& a) {
            // Both subscribe and mute share one route; only the state word differs.
            subscription(client, resolve_issue_id(client, a.id), a.default_ ? "default" : "subscribed");
          },
          // Taken as typed: a reference with '#' is sent as a raw id.
          [&](const Mute& a) { subscription(client, a.id, "muted"); },
          [&](const Close& a) {
            std::string id = resolve_issue_id(client, a.id);
            // The closing reply's own answer is not printed.
            if (a.comment)
              req::expect_ok(client, {Method::Post, issue_path(id, "/replies"), req::Body().set("body", *a.comment)});
            // The status is set only after the reply succeeds; a refused reply ends the command
            // and leaves the issue open.
            set_status(client, id, DiscussionStatus::closed);
          },
          [&](const Reopen& a) { set_status(client, resolve_issue_id(client, a.id), DiscussionStatus::open); },
          [&](const React& a) {
            std::string id = resolve_issue_id(client, a.id);
            // Adding and removing a reaction use the same route and body, told apart only by the
            // method.
            req::call(client, {a.remove ? Method::Delete : Method::Post, "/api/reactions",
                               req::Body().set("target_type", "discussion").set("target_id", id).opt("note", a.note)});
          },
          [&](const Edit& a) {
            // Here the body is read before the id is resolved, so an unreadable file fails before
            // any lookup GET.
            std::string body = *body_from(a.body, a.body_file);
            std::string id = resolve_issue_id(client, a.id);
            req::call(client, {Method::Patch, issue_path(id), req::Body().set("body", body)});
          },
          [&](const EditComment& a) {
            std::string body = *body_from(a.body, a.body_file);
            std::string id = resolve_issue_id(client, a.id);
            req::call(client, {Method::Patch, reply_path(id, a.reply_id), req::Body().set("body", body)});
          },
          [&](const DeleteComment& a) {
            // The reply id is used as given; only the issue id is resolved.
            req::call(client, {Method::Delete, reply_path(resolve_issue_id(client, a.id), a.reply_id)});
          },
          [&](const Delete& a) {
            std::string id = resolve_issue_id(client, a.id);
            // The check follows resolution, so the refusal names the resolved id, not the typed
            // "page#n".
            if (!a.confirm)
              throw util::Error("refusing to delete issue " + id +
                                ": this removes the issue and all of its replies for everyone. Re-run with --confirm.");
            req::call(client, {Method::Delete, issue_path(id)});
          },
      },
      cmd.sub);
}

}  // namespace commands::discussion
