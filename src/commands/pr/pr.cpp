/*
 * Runs the pr subcommands. run dispatches on the parsed variant, and each arm builds a path under
 * /api/prs/{id} or /api/pages/{ref}/prs, sends it and lets the request helpers print the result.
 * create reads local files into path/content entries, and comment may first upload an image and
 * embed it. merge adds a draft hint to a refused merge. The review-lifecycle routes go through
 * call_or_pending, so an undeployed route reports unavailable instead of an error.
 */
#include "commands/pr/pr.hpp"

#include <sys/stat.h>

#include "commands/attach/attach.hpp"
#include "commands/request.hpp"
#include "core/paths.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"

namespace commands::pr {

namespace {

using req::Method;
using req::Seg;

std::string pr_path(const std::string& id, const char* tail = "") {
  // tail is appended after the id is encoded, so it must already be a path suffix such as
  // "/merge"; id "42" with "/merge" gives the encoded /api/prs/42 followed by /merge.
  return req::path("/api/prs/{}", {Seg{id}}) + tail;
}

// Routes a registry may not have deployed yet: 405, or 404 without "code",
// answers "unavailable" instead of an error.
void call_or_pending(const client::RezoClient& client, Method method, const std::string& path, const char* label,
                     std::optional<Json> body) {
  // Without a body the request carries none at all, which differs from an empty object: diff sends
  // none, while revert, ready and reopen send {}.
  req::Request request = body ? req::Request(method, path, std::move(*body)) : req::Request(method, path);
  // The message names the verb label, the method text and the full path, so the user sees exactly
  // which route is missing.
  std::string message =
      std::string("`") + label + "` (" + req::method_text(method) + " " + path + ") is not live on this registry yet";
  req::call(client, request,
            req::Ending().unavailable(req::Unavailable{
                Json{{"verb", label}, {"endpoint", path}},
                req::not_deployed_hint(std::move(message), "create/list/view/comment/merge/close are live; the review "
                                                           "lifecycle is tracked in the server backlog"),
                req::NotDeployed::Uncoded404Or405}));
}

void merge(const client::RezoClient& client, const Merge& a) {
  // An empty object is sent as the body rather than no body.
  auto reply = req::send(client, {Method::Post, pr_path(a.id, "/merge"), Json::object()});
  if (req::ok(reply.status)) {
    output::emit(std::move(reply.body));
    return;
  }
  hints::Hints hs;
  std::string message;
  bool has_code = false;
  // Only a string error field is read, and for code only its presence matters, not its value.
  if (reply.body.is_object()) {
    if (auto e = reply.body.find("error"); e != reply.body.end() && e->is_string()) message = e->get<std::string>();
    has_code = reply.body.contains("code");
  }
  // The draft hint is added only for a 400 with no code whose error mentions "draft" in any letter
  // case; "Cannot merge a Draft PR" qualifies. The error is still emitted with the original status
  // and body.
  if (reply.status == 400 && !has_code && util::to_lower(message).find("draft") != std::string::npos)
    hs.push_back(hints::Hint::warn("DRAFT_BLOCKS_MERGE", "this PR is a draft; drafts cannot be merged")
                     .with_action("mark it ready, then merge")
                     .with_cmd("vorn-wiki pr ready " + a.id));
  output::emit_error_with(reply.status, reply.body, std::move(hs));
}

void comment(const client::RezoClient& client, const Comment& a) {
  std::string text = a.body;
  // With --image, the page is --page or is resolved from the PR, the image is uploaded and its URL
  // embedded in the text; otherwise the body is sent as given.
  if (a.image) {
    std::string page = attach::page_for_image(client, a.page, pr_path(a.id), "PR");
    text = attach::embed_image(client, page, *a.image, a.body);
  }
  req::call(client, {Method::Post, pr_path(a.id, "/comments"), req::Body().set("body", text)});
}

const char* review_action(const Review& a) {
  // request-changes wins when both flags are set.
  if (a.request_changes) return "request-changes";
  if (a.approve) return "approve";
  throw util::Error("specify --approve or --request-changes");
}

}  // namespace

const char* state_text(PrState state) {
  switch (state) {
  case PrState::open:
    return "open";
  case PrState::merged:
    return "merged";
  case PrState::closed:
    return "closed";
  }
  // Reached only for a value outside the three enumerators.
  return "open";
}

std::string repo_path_of(const std::string& value) {
  std::string out(core::paths::without_dot_slash(value));
  // Backslashes become slashes after without_dot_slash, so "docs\\a.md" is sent as "docs/a.md".
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

Json file_entries(const std::vector<std::string>& files) {
  Json entries = Json::array();
  for (const auto& value : files) {
    struct stat st {};
    // A missing path and a directory both fail as "file not found" before any read is tried.
    if (::stat(value.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw util::Error("file not found: " + value);
    // Any read failure is reported as the content not being text.
    std::string content;
    try {
      content = util::read_text(value);
    } catch (const util::Error&) {
      throw util::Error(value + " is not UTF-8 text; PRs carry text file contents");
    }
    // Entries keep command-line order. The whole list is built before any request, so one bad file
    // means nothing is sent.
    entries.push_back(Json{{"path", repo_path_of(value)}, {"content", std::move(content)}});
  }
  return entries;
}

void run(const client::RezoClient& client, const PrCommand& cmd) {
  std::visit(
      util::overloaded{
          [&](const Create& a) {
            Json files = file_entries(a.files);
            req::Body body;
            body.set("title", a.title).set("files", std::move(files)).opt("body", a.body);
            // draft is set only when true, so a non-draft create carries no draft key.
            if (a.draft) body.set("draft", true);
            req::call(client, {Method::Post, req::path("/api/pages/{}/prs", {req::Ref{a.reference}}), std::move(body)});
          },
          [&](const List& a) {
            std::optional<std::string> status;
            // status stays empty when --status is not given.
            if (a.status) status = state_text(*a.status);
            req::call(client, {Method::Get, req::path("/api/pages/{}/prs", {req::Ref{a.reference}}) +
                                                req::Query().add("status", status).str()});
          },
          [&](const View& a) {
            req::call(client, {Method::Get, pr_path(a.id)});
          },
          [&](const Comment& a) { comment(client, a); },
          [&](const Merge& a) { merge(client, a); },
          [&](const Close& a) {
            req::call(client, {Method::Post, pr_path(a.id, "/close"), Json::object()});
          },
          [&](const Diff& a) { call_or_pending(client, Method::Get, pr_path(a.id, "/diff"), "pr diff", std::nullopt); },
          [&](const Review& a) {
            req::Body body;
            // review_action runs before any request, so a missing flag throws without contacting
            // the registry.
            body.set("action", review_action(a)).opt("body", a.body);
            call_or_pending(client, Method::Post, pr_path(a.id, "/review"), "pr review", std::move(body).json());
          },
          [&](const Revert& a) {
            call_or_pending(client, Method::Post, pr_path(a.id, "/revert"), "pr revert", Json::object());
          },
          [&](const Ready& a) {
            call_or_pending(client, Method::Post, pr_path(a.id, "/ready"), "pr ready", Json::object());
          },
          [&](const Reopen& a) {
            call_or_pending(client, Method::Post, pr_path(a.id, "/reopen"), "pr reopen", Json::object());
          },
      },
      cmd.sub);
}

}  // namespace commands::pr
