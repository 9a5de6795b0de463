/*
 * Dispatches each parsed repo subcommand to its HTTP request. Most arms build a route with
 * req::path, which checks and encodes references, and hand it to req::call, which prints the reply
 * as an envelope or an error. Clone, pull and push go to the file code. show, status, delete,
 * transfer and rename need extra steps here. Status makes two requests: the page detail, which
 * must succeed, and a pending-breadcrumbs list whose failure is tolerated.
 */
#include "commands/repo/repo.hpp"

#include <iostream>

#include "commands/repo/files.hpp"
#include "commands/request.hpp"
#include "config/config.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/overloaded.hpp"

namespace commands::repo {

namespace {

using req::Method;
using req::Query;
using req::Ref;
using req::RepoPath;

// Prints a found file's own bytes, with no envelope, once the whole body
// arrived: a reply cut short prints nothing.
void show(const client::RezoClient& client, const Show& a) {
  // The ref query is added only when --ref was given.
  std::string target =
      req::path("/api/pages/{}/files/{}", {Ref{a.reference}, RepoPath{a.path}}) + Query().add("ref", a.git_ref).str();
  auto reply = req::get_bytes(client, target);
  if (req::ok(reply.status)) {
    // Written as raw bytes, so binary content passes through unchanged and no newline is added.
    std::cout.write(reply.bytes.data(), static_cast<std::streamsize>(reply.bytes.size()));
    std::cout.flush();
    return;
  }
  // A non-JSON error body is replaced by {"error": "HTTP <status>"} so that emit_error always gets
  // JSON.
  auto body = util::try_parse_json(reply.bytes);
  output::emit_error(reply.status, body ? *body : Json{{"error", "HTTP " + std::to_string(reply.status)}});
}

// The first pending element's identifier as command text, if it has one.
std::optional<std::string> breadcrumb_id(const Json& element) {
  // "id" is preferred over "_id". A numeric id is dumped as text (42 gives "42"); any other type
  // gives no identifier.
  auto it = element.find("id");
  if (it == element.end()) it = element.find("_id");
  if (it == element.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

// A "status" key decides on its own: {"status": "approved", "state": "pending"} is not pending.
// "state" counts only when "status" is absent.
bool is_pending(const Json& element) {
  if (!element.is_object()) return false;
  auto status = element.find("status");
  if (status != element.end()) return *status == "pending";
  auto state = element.find("state");
  return state != element.end() && *state == "pending";
}

void status(const client::RezoClient& client, const Status& a) {
  // A failed page lookup goes to emit_error, exactly as for any other reply that is not 2xx.
  Json page = req::expect_ok(client, {Method::Get, req::path("/api/pages/{}", {Ref{a.reference}})});
  hints::Hints hs;
  std::optional<client::Response> crumbs;
  // Only util::Error is swallowed here; any other exception still propagates.
  try {
    // Only the list is kept of the reply, while the page is held.
    crumbs = req::send_keeping(client,
                               {Method::Get, req::path("/api/pages/{}/breadcrumbs", {Ref{a.reference}}) +
                                                 Query().add("state", "pending").str()},
                               {"breadcrumbs"});
  } catch (const util::Error&) {
    // The warning is a courtesy: without it the page detail still stands.
  }
  // list stays null for a non-2xx reply, a non-object body or a missing "breadcrumbs" array, and
  // then no hint is added.
  const Json* list = nullptr;
  if (crumbs && req::ok(crumbs->status) && crumbs->body.is_object()) {
    auto it = crumbs->body.find("breadcrumbs");
    if (it != crumbs->body.end() && it->is_array()) list = &*it;
  }
  if (list) {
    std::vector<const Json*> pending;
    for (const auto& element : *list)
      if (is_pending(element)) pending.push_back(&element);
    if (!pending.empty()) {
      std::string link;
      auto url = page.is_object() ? page.find("url") : page.end();
      if (page.is_object() && url != page.end() && url->is_string()) {
        link = url->get<std::string>();
        while (!link.empty() && link.back() == '/') link.pop_back();
        link += "/breadcrumbs";
      } else {
        // Without a usable page url, the link is built from the default registry URL and the
        // reference as typed.
        link = std::string(config::DEFAULT_REGISTRY_URL) + "/" + a.reference + "/breadcrumbs";
      }
      auto hint = hints::Hint::warn("BREADCRUMBS_PENDING_APPROVAL",
                                    std::to_string(pending.size()) + " breadcrumb(s) pending your approval: " + link);
      // Only the first pending element's id goes into the suggested command, even when several are
      // pending.
      if (auto id = breadcrumb_id(*pending.front())) hint.cmd = "vorn-wiki breadcrumb approve " + *id;
      hs.push_back(std::move(hint));
    }
  }
  crumbs.reset();  // the list is not needed while the envelope is printed
  output::emit_after_catalog(std::move(page), std::move(hs), a.reference);
}

void remove_page(const client::RezoClient& client, const Delete& a) {
  // Soft and hard deletes both need --confirm.
  if (!a.confirm) throw util::Error("refusing to delete without --confirm. Re-run with --confirm.");
  std::optional<std::string> confirm;
  // A soft delete sends neither hard nor confirm. A hard delete sends hard=true plus confirm set
  // to the reference.
  if (a.hard) confirm = a.reference;
  req::call(client, {Method::Delete, req::path("/api/pages/{}", {Ref{a.reference}}) +
                                         Query().flag("hard", a.hard).add("confirm", confirm).str()});
}

void transfer(const client::RezoClient& client, const Transfer& a) {
  req::Body body;
  // When both are given, --to-org wins and --to-user is ignored.
  if (a.to_org)
    body.set("org", *a.to_org);
  else if (a.to_user)
    body.set("user", *a.to_user);
  else
    throw util::Error("specify --to-org <org> or --to-user <handle>");
  req::call(client, {Method::Post, req::path("/api/pages/{}/transfer", {Ref{a.reference}}), std::move(body)});
}

void rename(const client::RezoClient& client, const Rename& a) {
  // A 404 without an error code is reported as unavailable, carrying the from/to data and the
  // not-deployed hint. Every other failure goes through the normal error path.
  req::call(client, {Method::Post, req::path("/api/pages/{}/rename", {Ref{a.from}}), req::Body().set("to", a.to)},
            req::Ending().unavailable(req::Unavailable{
                Json{{"from", a.from}, {"to", a.to}},
                req::not_deployed_hint("slug rename (POST /api/pages/:owner/:slug/rename) is not live on this "
                                       "registry yet",
                                       "to move ownership use `vorn-wiki repo transfer`; a slug rename is tracked "
                                       "in the server backlog"),
                req::NotDeployed::Uncoded404}));
}

// The clone target when none is given: the text after the last "/".
std::string slug_dir(const std::string& reference) {
  // "owner/slug" gives "slug", and a reference without "/" is used whole.
  auto slash = reference.rfind('/');
  return slash == std::string::npos ? reference : reference.substr(slash + 1);
}

}  // namespace

void run(const client::RezoClient& client, const RepoCommand& cmd) {
  std::visit(
      util::overloaded{
          [&](const Clone& a) { clone_into(client, a.reference, a.dir ? *a.dir : slug_dir(a.reference), a.git_ref); },
          [&](const Pull& a) { clone_into(client, a.reference, a.dir, a.git_ref); },
          [&](const Push& a) { push(client, a.reference, a.files, a.message); },
          [&](const Show& a) { show(client, a); },
          [&](const Log& a) {
            req::call(client, {Method::Get, req::path("/api/pages/{}/log", {Ref{a.reference}}) +
                                                Query().add("limit", a.limit).str()});
          },
          [&](const Status& a) { status(client, a); },
          [&](const Contributors& a) {
            req::call(client, {Method::Get, req::path("/api/pages/{}/contributors", {Ref{a.reference}})});
          },
          [&](const Rm& a) {
            req::call(client,
                      {Method::Delete, req::path("/api/pages/{}/files/{}", {Ref{a.reference}, RepoPath{a.path}})});
          },
          [&](const Delete& a) { remove_page(client, a); },
          [&](const Undelete& a) {
            req::call(client, {Method::Post, req::path("/api/pages/{}/undelete", {Ref{a.reference}}), req::Body()});
          },
          [&](const Transfer& a) { transfer(client, a); },
          [&](const Reindex& a) {
            // RefSlug with last_part true sends only the text after the last "/", so "owner/slug"
            // reindexes "slug".
            req::call(client, {Method::Post, req::path("/api/admin/reindex/{}", {req::RefSlug{a.reference, true}}),
                               req::Body()});
          },
          [&](const Rename& a) { rename(client, a); },
          [&](const Fork& a) {
            req::call(client, {Method::Post, req::path("/api/pages/{}/fork", {Ref{a.reference}}),
                               req::Body().opt("owner", a.org)});
          },
      },
      cmd.sub);
}

}  // namespace commands::repo
