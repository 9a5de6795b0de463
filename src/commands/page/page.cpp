/*
 * Dispatches each parsed `page` subcommand. delete and undelete are rewrapped as repository
 * commands, while hero, visibility and render go to their own functions. The rest are single
 * registry calls built here. create and highfive need extra steps: create checks after success
 * whether the requested org was honoured, and highfive first fetches the page to learn its id.
 * watch and its level mapping sit in a second block of the namespace and are not part of run's
 * dispatch.
 */
#include "commands/page/page.hpp"

#include "commands/repo/repo.hpp"
#include "commands/request.hpp"
#include "core/lint/text_helpers.hpp"
#include "util/error.hpp"
#include "util/overloaded.hpp"

namespace commands::page {

namespace {

using req::Method;

void create(const client::RezoClient& client, const Create& a) {
  // Only an absent --title is replaced by humanize_title of the slug. A --title given explicitly
  // is sent as typed, even when empty.
  std::string title = a.title ? *a.title : core::lint::humanize_title(a.slug);
  std::optional<std::string> visibility;
  if (a.private_) visibility = "private";
  req::call(client,
            {Method::Post, "/api/pages",
             req::Body()
                 .set("slug", a.slug)
                 .set("type", a.type_)
                 .set("title", title)
                 .set("brief", a.brief)
                 .set("version", a.version)
                 .opt("org", a.org)
                 .opt("visibility", visibility)},
            req::Ending().ok([&](Json& reply, hints::Hints& hs) {
              // The org check runs only when --org was given. A missing page or owner reads as an
              // empty owner, which differs from any non-empty org and so raises the warning.
              if (!a.org) return;
              const Json* page = util::member(reply, "page");
              std::string owner = util::string_at(page, "owner").value_or("");
              if (owner == *a.org) return;
              // The slug falls back to the requested one, so the suggested transfer command stays
              // complete when the reply lacks a slug.
              std::string slug = util::string_at(page, "slug").value_or(a.slug);
              hs.push_back(hints::Hint::warn("ORG_NOT_APPLIED", "asked for org '" + *a.org +
                                                                    "' but the page was created under '" + owner +
                                                                    "' -- this registry silently ignored org "
                                                                    "(pre-org-support or rolled back)")
                               .with_action("move it, then report the registry version")
                               .with_cmd("vorn-wiki repo transfer " + owner + "/" + slug + " --to " + *a.org));
            }));
}

void highfive(const client::RezoClient& client, const Highfive& a) {
  Json id = nullptr;
  {
    // The page is read for its id alone, and released before the reaction.
    Json found = req::expect_ok(client, {Method::Get, req::path("/api/pages/{}", {req::Ref{a.reference}})});
    // The id is taken from a nested "page" object when that object has one, else from the top
    // level. If neither holds an id, it stays JSON null and the reaction is still sent with a null
    // target_id.
    if (found.is_object()) {
      auto page = found.find("page");
      if (page != found.end() && page->is_object() && page->contains("id"))
        id = std::move((*page)["id"]);
      else if (found.contains("id"))
        id = std::move(found["id"]);
    }
  }
  // --remove switches the same body from POST to DELETE, so a removal carries --note too when one
  // is given.
  req::call(client, {a.remove ? Method::Delete : Method::Post, "/api/reactions",
                     req::Body().set("target_type", "page").set("target_id", std::move(id)).opt("note", a.note)});
}

void trending(const client::RezoClient& client, const Trending& a) {
  req::call(client,
            {Method::Get, "/api/trending" + req::Query().add("limit", a.limit).add("type", a.type_filter).str()},
            req::Ending().unavailable(req::Unavailable{
                Json{{"endpoint", "/api/trending"}},
                req::not_deployed_hint("/api/trending is not live on this registry yet",
                                       "use `vorn-wiki discover popular` for now", "vorn-wiki discover popular")}));
}

}  // namespace

void run(const client::RezoClient& client, const PageCommand& cmd) {
  std::visit(util::overloaded{
                 [&](const Delete& a) { repo::run(client, repo::RepoCommand{a}); },
                 [&](const Undelete& a) { repo::run(client, repo::RepoCommand{a}); },
                 [&](const Create& a) { create(client, a); },
                 [&](const Hero& a) { hero(client, a); },
                 [&](const Visibility& a) { visibility(client, a); },
                 [&](const Star& a) {
                   std::string target = req::path("/api/pages/{}/star", {req::Ref{a.reference}});
                   // Starring posts an empty JSON object as the body, while unstarring sends no
                   // body.
                   req::call(client, a.remove ? req::Request{Method::Delete, target}
                                              : req::Request{Method::Post, target, Json::object()});
                 },
                 [&](const Stars&) {
                   req::call(client, {Method::Get, "/api/me/stars"});
                 },
                 [&](const Highfive& a) { highfive(client, a); },
                 [&](const Stats& a) {
                   req::call(client, {Method::Get, req::path("/api/pages/{}", {req::Ref{a.reference}})},
                             req::Ending().after_catalog(a.reference));
                 },
                 [&](const Health& a) {
                   req::call(client, {Method::Get, req::path("/api/pages/{}/health", {req::Ref{a.reference}})});
                 },
                 [&](const Trending& a) { trending(client, a); },
                 [&](const Render& a) { render(client, a); },
             },
             cmd.sub);
}

}  // namespace commands::page

namespace commands::page {

std::optional<std::string> watch_level(const WatchArgs& args) {
  // --all is tested first, then --ignore, then --default, which maps to the level named
  // "participating".
  if (args.all) return "all";
  if (args.ignore) return "ignore";
  if (args.default_level) return "participating";
  return std::nullopt;
}

void watch(const client::RezoClient& client, const WatchArgs& args) {
  std::string path = req::path("/api/pages/{}/watch", {req::Ref{args.reference}});
  auto level = watch_level(args);
  // A level turns the call into a PUT of {"state": level}. With no level it becomes a GET of the
  // current state.
  req::Request request = level ? req::Request{req::Method::Put, path, req::Body().set("state", *level)}
                               : req::Request{req::Method::Get, path};
  req::call(client, request,
            req::Ending().unavailable(req::Unavailable{
                Json{{"reference", args.reference}},
                req::not_deployed_hint("watch (GET/PUT /api/pages/:owner/:slug/watch) is not live on this registry yet",
                                       "the verb is wired; retry once the server deploys the watch endpoint")}));
}

}  // namespace commands::page
