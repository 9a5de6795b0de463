/*
 * Turns each parsed admin subcommand into one registry request through req::call, building paths
 * with req::path and query strings with req::Query. Local refusals (no --confirm, several feature
 * flags, a malformed weight) throw util::Error before any request is sent. The two endpoints that
 * may not be live yet pass an Unavailable ending that carries their data and a not-deployed hint
 * for an uncoded 404. The two maintenance jobs share one helper and add a dry-run hint when
 * --execute is absent.
 */
#include "commands/admin/admin.hpp"

#include "commands/common.hpp"
#include "commands/request.hpp"
#include "util/error.hpp"
#include "util/overloaded.hpp"

namespace commands::admin {

namespace {

using req::Method;

// The path carries only the slug of the reference (RefSlug); the owner goes separately, as the
// body's owner field.
void score(const client::RezoClient& client, const Score& a) {
  // The owner travels in the body, so "/tool" sends an empty owner.
  req::call(client, {Method::Post, req::path("/api/admin/pages/{}/score", {req::RefSlug{a.reference}}),
                     req::Body()
                         .set("adjustment", a.adjust)
                         .opt("reason", a.reason)
                         .opt("owner", common::split_ref(a.reference).owner)});
}

void hard_delete(const client::RezoClient& client, const HardDelete& a) {
  // The refusal comes before any request, so nothing reaches the registry without --confirm; with
  // it the query sets hard and repeats the reference as the confirm value.
  if (!a.confirm) throw util::Error("refusing to hard-delete without --confirm");
  req::call(client, {Method::Delete, req::path("/api/pages/{}", {req::Ref{a.reference}}) +
                                         req::Query().flag("hard", true).add("confirm", a.reference).str()});
}

void reindex(const client::RezoClient& client, const Reindex& a) {
  // The body is an empty JSON object, as for crawl and the maintenance jobs.
  req::call(client,
            {Method::Post, req::path("/api/admin/reindex/{}", {req::RefSlug{a.reference, true}}), Json::object()});
}

// Without --execute no execute part is sent: the registry's default is
// the dry run, which the hint says.
void maintenance(const client::RezoClient& client, const char* path, bool execute,
                 const std::optional<std::uint64_t>& limit) {
  req::call(client,
            {Method::Post, path + req::Query().flag("execute", execute).add("limit", limit).str(), Json::object()},
            req::Ending().ok([execute](Json&, hints::Hints& hs) {
              // Runs from the ending's ok handler; execute is captured by value for it.
              if (!execute)
                hs.push_back(hints::Hint::info("DRY_RUN", "this was a dry run; re-run with --execute to apply"));
            }));
}

void score_list(const client::RezoClient& client, const ScoreList& a) {
  // The endpoint name rides in the Unavailable data and is reported when the dashboard answers
  // with an uncoded 404.
  Json data = Json::object();
  data["endpoint"] = "/api/admin/score";
  req::call(client, {Method::Get, "/api/admin/score" + req::Query().add("sort", a.sort).add("filter", a.filter).str()},
            req::Ending().unavailable(req::Unavailable{
                std::move(data),
                req::not_deployed_hint("the scoring dashboard (GET /api/admin/score) is not live yet",
                                       "use `vorn-wiki admin score <slug> --adjust N` to set a manual score; the "
                                       "list/sort view is server-pending"),
                req::NotDeployed::Uncoded404}));
}

void scoring(const client::RezoClient& client, const Scoring& a) {
  // No --set entries means reading the current weights with a GET; otherwise parse_weights throws
  // on the first malformed entry before the PUT.
  if (a.set.empty()) {
    req::call(client, {Method::Get, "/api/admin/scoring"});
    return;
  }
  Json weights = parse_weights(a.set);
  req::call(client, {Method::Put, "/api/admin/scoring", req::Body().set("weights", std::move(weights))});
}

void feature(const client::RezoClient& client, const Feature& a) {
  // Counting the flags as ints catches any two or all three together; e.g. --boost --clear is
  // refused.
  if (int(a.boost) + int(a.suppress) + int(a.clear) > 1)
    throw util::Error("pass only one of --boost / --suppress / --clear");
  // With no flag set the chain falls through to "boost"; --suppress alone gives "suppress".
  const char* action = a.clear ? "clear" : a.suppress ? "suppress" : "boost";
  Json data = Json::object();
  data["reference"] = a.reference;
  req::call(
      client,
      {Method::Post, req::path("/api/pages/{}/feature", {req::Ref{a.reference}}), req::Body().set("action", action)},
      req::Ending().unavailable(req::Unavailable{
          std::move(data),
          req::not_deployed_hint("featuring (POST /api/pages/:owner/:slug/feature) is not live yet",
                                 "use `vorn-wiki admin score` to nudge ranking via the manual score adjustment "
                                 "for now"),
          req::NotDeployed::Uncoded404}));
}

}  // namespace

void run(const client::RezoClient& client, const AdminCommand& cmd) {
  // Both helpers capture the client so each arm passes only its target; post sends an empty JSON
  // object as its body.
  auto get = [&](const std::string& target) { req::call(client, {Method::Get, target}); };
  auto post = [&](const std::string& target) { req::call(client, {Method::Post, target, Json::object()}); };
  // std::visit runs the one arm matching the subcommand held in cmd.sub.
  std::visit(
      util::overloaded{
          [&](const PageStats&) { get("/api/admin/page-stats"); },
          [&](const Score& a) { score(client, a); },
          [&](const HardDelete& a) { hard_delete(client, a); },
          [&](const Crawl&) { post("/api/admin/crawl"); },
          [&](const Health&) { get("/api/admin/health"); },
          [&](const DuplicateSlugs&) { get("/api/admin/duplicate-slugs"); },
          [&](const OwnersAudit&) { get("/api/admin/owners/audit"); },
          [&](const MaterializeRepos& a) { maintenance(client, "/api/admin/materialize-repos", a.execute, a.limit); },
          [&](const ReattributeCommits& a) {
            // Same helper as materialize-repos; only the endpoint path differs.
            maintenance(client, "/api/admin/reattribute-commits", a.execute, a.limit);
          },
          [&](const Reindex& a) { reindex(client, a); },
          [&](const Lint& a) { get(req::path("/api/pages/{}/health", {req::Ref{a.reference}})); },
          [&](const ScoreList& a) { score_list(client, a); },
          [&](const Scoring& a) { scoring(client, a); },
          [&](const Feature& a) { feature(client, a); },
          [&](const ActionLog& a) {
            // The target is the reference as typed: "owner/slug" travels as owner%2Fslug.
            get("/api/admin/action-log" +
                req::Query().add("limit", std::optional<std::uint64_t>(a.limit)).add("target", a.reference).str());
          },
      },
      cmd.sub);
}

}  // namespace commands::admin
