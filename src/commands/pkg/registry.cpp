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
  const bool sort_given = args.sort.has_value();
  req::call(client, {Method::Get, target}, req::Ending().ok([sort_given](Json& data, hints::Hints& hs) {
    if (auto h = hints::catalog::search_sort_reveal(data, sort_given)) hs.push_back(std::move(*h));
    if (auto h = hints::catalog::search_deprecated_reveal(data)) hs.push_back(std::move(*h));
  }));
}

void info(const client::RezoClient& client, const InfoArgs& args) {
  const std::string slug = common::parse_slug_spec(args.reference).slug;
  Json versions = req::expect_ok(client, {Method::Get, req::path("/api/packages/{}/versions", {req::Ref{slug}})});
  Json tags = nullptr;
  try {
    Json answer = req::fetch(client, {Method::Get, req::path("/api/packages/{}/dist-tags", {req::Ref{slug}})});
    if (answer.is_object() && answer.contains("dist_tags")) tags = answer["dist_tags"];
  } catch (const util::Error&) {
    // Tags are extra information: the history stands without them.
  }
  Json data = Json::object();
  data["reference"] = slug;
  data["versions"] = versions.is_object() && versions.contains("versions") ? versions["versions"] : versions;
  data["dist_tags"] = std::move(tags);
  if (auto source = source_ahead_summary(versions)) data["source"] = *source;
  output::emit(std::move(data), hints::catalog::from_success_body_with(versions, std::nullopt));
}

void changelog(const client::RezoClient& client, const ChangelogArgs& args) {
  std::string target = req::path("/api/packages/{}/changelog", {req::Ref{args.reference}}) +
                       req::Query().add("since", args.since).add("limit", args.limit).str();
  req::call(client, {Method::Get, target}, req::Ending().ok([](Json& data, hints::Hints& hs) {
    if (auto h = hints::catalog::changelog_deprecated_reveal(data)) hs.push_back(std::move(*h));
  }));
}

std::string manifest_path(const std::string& slug, const std::string& version) {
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
