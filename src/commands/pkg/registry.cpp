/*
 * Implements the read-only registry views: each builds a GET path from the parsed reference, sends
 * it through the shared request helpers and prints the answer, adding catalog hints where a view
 * has them. info is the only view with two requests. The version history must succeed. The
 * dist-tags request may fail and then only leaves its field null, and an optional source summary
 * is derived from the history's hints. manifest_path is shared with verify, which fetches the same
 * manifest before hashing the tarball.
 */
#include "commands/pkg/registry.hpp"

#include "commands/common.hpp"
#include "commands/request.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "util/error.hpp"

namespace commands::pkg::registry {

using req::Method;

void search(const client::RezoClient& client, const SearchArgs& args) {
  std::string target = common::search_target(args.query, args.type_filter, args.sort, args.limit);
  // sort_given is captured by value so the ok callback can tell the sort reveal whether --sort was
  // passed. Each reveal appends a hint only when it returns one.
  const bool sort_given = args.sort.has_value();
  req::call(client, {Method::Get, target}, req::Ending().ok([sort_given](Json& data, hints::Hints& hs) {
    if (auto h = hints::catalog::search_sort_reveal(data, sort_given)) hs.push_back(std::move(*h));
    if (auto h = hints::catalog::search_deprecated_reveal(data)) hs.push_back(std::move(*h));
  }));
}

void info(const client::RezoClient& client, const InfoArgs& args) {
  // Any version in the reference is dropped, so info always shows the whole history of the slug.
  const std::string slug = common::parse_slug_spec(args.reference).slug;
  Json data = Json::object();
  data["reference"] = slug;
  hints::Hints hs;
  std::optional<std::string> source;
  {
    // Only what is printed outlives this reply.
    Json versions = req::expect_ok(client, {Method::Get, req::path("/api/packages/{}/versions", {req::Ref{slug}})});
    // Order matters: the hints and the source summary read versions before its array is moved into
    // data below.
    hs = hints::catalog::from_success_body_with(versions, std::nullopt);
    source = source_ahead_summary(versions);
    // An object body with a versions key contributes that array; any other body, such as a bare
    // array, is stored whole.
    data["versions"] =
        versions.is_object() && versions.contains("versions") ? std::move(versions["versions"]) : std::move(versions);
  }
  // tags stays null when the request throws, answers non-2xx or lacks dist_tags, so data always
  // has the key.
  Json tags = nullptr;
  try {
    // Only the tags are read from this reply: the history is held already.
    auto answer = req::send_keeping(client, {Method::Get, req::path("/api/packages/{}/dist-tags", {req::Ref{slug}})},
                                    {"dist_tags"});
    if (req::ok(answer.status) && answer.body.is_object() && answer.body.contains("dist_tags"))
      tags = std::move(answer.body["dist_tags"]);
  } catch (const util::Error&) {
    // Tags are extra information: the history stands without them.
  }
  data["dist_tags"] = std::move(tags);
  // The source key is added only when the summary could be built.
  if (source) data["source"] = *source;
  output::emit(std::move(data), std::move(hs));
}

void changelog(const client::RezoClient& client, const ChangelogArgs& args) {
  // The whole reference goes through Ref unsplit; since and limit are passed to the query as
  // given.
  std::string target = req::path("/api/packages/{}/changelog", {req::Ref{args.reference}}) +
                       req::Query().add("since", args.since).add("limit", args.limit).str();
  req::call(client, {Method::Get, target}, req::Ending().ok([](Json& data, hints::Hints& hs) {
    if (auto h = hints::catalog::changelog_deprecated_reveal(data)) hs.push_back(std::move(*h));
  }));
}

std::string manifest_path(const std::string& slug, const std::string& version) {
  // A concrete version such as "1.2.0" becomes its own Seg after the slug; only the literal
  // "latest" takes the shorter route.
  if (version == "latest") return req::path("/api/packages/{}/manifest", {req::Ref{slug}});
  return req::path("/api/packages/{}/{}/manifest", {req::Ref{slug}, req::Seg{version}});
}

void view(const client::RezoClient& client, const ViewArgs& args) {
  auto spec = common::parse_slug_spec(args.reference);
  req::call(client, {Method::Get, manifest_path(spec.slug, spec.version)});
}

void secrets_list(const client::RezoClient& client, const SecretsListArgs& args) {
  req::call(client, {Method::Get, req::path("/api/pages/{}/secrets", {req::Ref{args.reference}})});
}

std::optional<std::string> source_ahead_summary(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("hints");
  if (it == body.end() || !it->is_array() || it->empty()) return std::nullopt;
  // Only the first SOURCE_AHEAD_OF_RELEASE entry is used. If its data is not an object, lacks an
  // unsigned commits_ahead or lacks a version string, the result is none and later entries are not
  // tried. For example, commits_ahead 3 and version "1.4.0" give "3 commits ahead of v1.4.0",
  // while 1 gives "1 commit ahead of v1.4.0".
  for (const auto& h : *it) {
    if (util::string_at(h, "code") != "SOURCE_AHEAD_OF_RELEASE") continue;
    auto data = h.find("data");
    if (data == h.end() || !data->is_object()) return std::nullopt;
    auto n = data->contains("commits_ahead") ? util::as_unsigned((*data)["commits_ahead"]) : std::nullopt;
    auto v = util::string_at(*data, "version");
    if (!n || !v) return std::nullopt;
    return std::to_string(*n) + (*n == 1 ? " commit" : " commits") + " ahead of v" + *v;
  }
  return std::nullopt;
}

}  // namespace commands::pkg::registry
