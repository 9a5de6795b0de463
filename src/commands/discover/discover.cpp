/*
 * Runs the parsed discover subcommand against the registry, one visitor arm per variant
 * alternative. Listing arms build a GET target with a query string and a rerun command line, then
 * go through emit_list_ext, whose success handler adds truncation, deprecation and, optionally,
 * sort hints. find and preview go through probe_or_stub, which supplies a not-deployed payload and
 * hint in case the route is missing. triggers either reads the list with one GET or changes it
 * with a POST and then a DELETE, emitting only the last reply.
 */
#include "commands/discover/discover.hpp"

#include "commands/common.hpp"
#include "commands/request.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "util/overloaded.hpp"

namespace commands::discover {

namespace {

using req::Method;

// A listing: on 2xx the truncation and deprecation reveals, then (search
// without --sort only) the sort reveal, ahead of the body's own hints.
void emit_list_ext(const client::RezoClient& client, const std::string& target, const std::string& rerun,
                   bool sort_reveal) {
  // The hints are pushed in a fixed order: truncation, then deprecation, then sort. rerun is the
  // command line that the truncation hint is built from.
  req::call(client, {Method::Get, target}, req::Ending().ok([&rerun, sort_reveal](Json& data, hints::Hints& hs) {
    if (auto h = hints::catalog::truncated_list(data, rerun)) hs.push_back(std::move(*h));
    if (auto h = hints::catalog::search_deprecated_reveal(data)) hs.push_back(std::move(*h));
    if (sort_reveal)
      if (auto h = hints::catalog::search_sort_reveal(data, false)) hs.push_back(std::move(*h));
  }));
}

// Used by list, popular and stale, none of which gets the sort reveal.
void emit_list(const client::RezoClient& client, const std::string& target, const std::string& rerun) {
  emit_list_ext(client, target, rerun, false);
}

// A GET of a discovery route that a registry may not have deployed yet.
void probe_or_stub(const client::RezoClient& client, const std::string& target, const std::string& verb,
                   const std::string& endpoint) {
  // Payload reported in place of a reply when the route is unavailable; it carries only the verb
  // name.
  Json data = Json::object();
  data["verb"] = verb;
  auto hint = req::not_deployed_hint("`" + verb + "` needs " + endpoint + ", which is not live on this registry yet",
                                     "use `vorn-wiki discover search -q <term>` for now",
                                     "vorn-wiki discover search -q <term>");
  // The fallback is tied to NotDeployed::Uncoded404, and the hint's rerun line points at search.
  req::call(
      client, {Method::Get, target},
      req::Ending().unavailable(req::Unavailable{std::move(data), std::move(hint), req::NotDeployed::Uncoded404}));
}

// POST and DELETE send the same {"triggers": [...]} shape, so only the method tells an addition
// from a removal.
Json trigger_body(const std::vector<std::string>& values) {
  return req::Body().set("triggers", values).json();
}

void triggers(const client::RezoClient& client, const Triggers& a) {
  const std::string target = req::path("/api/pages/{}/triggers", {req::Ref{a.reference}});
  // With neither --add nor --remove, the command only reads: one GET, whose reply req::call
  // handles.
  if (a.add.empty() && a.remove.empty()) {
    req::call(client, {Method::Get, target});
    return;
  }
  // Added first, then removed; a refused addition ends the command before
  // anything is removed. The envelope shows the last reply.
  Json last;
  // expect_ok hands back the reply of a successful request; its refusal ends the command, as the
  // comment above says.
  if (!a.add.empty()) last = req::expect_ok(client, {Method::Post, target, trigger_body(a.add)});
  if (!a.remove.empty()) {
    last = nullptr;  // one reply held at a time
    last = req::expect_ok(client, {Method::Delete, target, trigger_body(a.remove)});
  }
  // With both lists given, only the DELETE reply is emitted; with only --add, the POST reply is
  // emitted.
  output::emit(std::move(last));
}

// Shared by popular and stale, which differ only in their base path; the limit is forwarded as
// given, even when empty.
std::string popular_target(const char* base, const std::optional<std::uint64_t>& limit) {
  return base + req::Query().add("limit", limit).str();
}

}  // namespace

void run(const client::RezoClient& client, const DiscoverCommand& cmd) {
  std::visit(
      util::overloaded{
          [&](const Search& a) {
            // The search target is built by a common helper from all four options.
            std::string target = common::search_target(a.query, a.type_filter, a.sort, a.limit);
            // The rerun line is built from the query and any --sort only.
            std::string rerun = "vorn-wiki discover search -q " + a.query;
            if (a.sort) rerun += " --sort " + *a.sort;
            // The sort reveal is offered only when no --sort was given: `search -q x` gets it,
            // `search -q x --sort recent` does not.
            emit_list_ext(client, target, rerun, !a.sort);
          },
          [&](const List& a) {
            // List::limit always holds a value (default 20), so it is wrapped in an optional only
            // to match Query::add and is always sent.
            std::string target = "/api/v1/pages" + req::Query()
                                                       .add("limit", std::optional<std::uint64_t>(a.limit))
                                                       .add("type", a.type_filter)
                                                       .add("sort", a.sort)
                                                       .str();
            // The rerun line keeps --type and --sort, so a rerun asks for the same section and
            // order.
            std::string rerun = "vorn-wiki discover list";
            if (a.type_filter) rerun += " --type " + *a.type_filter;
            if (a.sort) rerun += " --sort " + *a.sort;
            emit_list(client, target, rerun);
          },
          [&](const Popular& a) {
            emit_list(client, popular_target("/api/popular", a.limit), "vorn-wiki discover popular");
          },
          [&](const Stale& a) { emit_list(client, popular_target("/api/stale", a.limit), "vorn-wiki discover stale"); },
          [&](const Find& a) {
            // find forwards the triggers, type and limit; preview forwards only the triggers.
            std::string target =
                "/api/discover/find" +
                req::Query().add("triggers", a.triggers).add("type", a.type_filter).add("limit", a.limit).str();
            probe_or_stub(client, target, "discover find", "GET /api/discover/find?triggers=");
          },
          [&](const Preview& a) {
            probe_or_stub(client, "/api/discover/preview" + req::Query().add("triggers", a.triggers).str(),
                          "discover preview", "GET /api/discover/preview");
          },
          [&](const Triggers& a) { triggers(client, a); },
      },
      cmd.sub);
}

}  // namespace commands::discover
