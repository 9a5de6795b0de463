#pragma once
// The read-only registry views of `pkg`: search, info, changelog, view and
// secrets-list. Each sends GETs only and prints the registry's answer.
#include <optional>
#include <string>

#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"
#include "util/json.hpp"

namespace commands::pkg::registry {

/// Full-text search; the body as data with the sort and deprecation reveals.
void search(const client::RezoClient& client, const SearchArgs& args);

/// Version history with dist-tags ({reference, versions, dist_tags[, source]});
/// a failing dist-tags request only leaves `dist_tags` null.
void info(const client::RezoClient& client, const InfoArgs& args);

/// The changelog feed of the whole reference (an "@" is encoded, not split).
void changelog(const client::RezoClient& client, const ChangelogArgs& args);

/// The published manifest of a version ("latest" when none is given).
void view(const client::RezoClient& client, const ViewArgs& args);

/// The names of a page's configured secrets.
void secrets_list(const client::RezoClient& client, const SecretsListArgs& args);

/// "/api/packages/{seg}/manifest" for "latest", else the version's own
/// manifest path; `slug` is owner/slug or a bare slug.
std::string manifest_path(const std::string& slug, const std::string& version);

/// "{n} commit(s) ahead of v{version}" from the first SOURCE_AHEAD_OF_RELEASE
/// hint of a versions answer, when its data is complete.
std::optional<std::string> source_ahead_summary(const Json& body);

}  // namespace commands::pkg::registry
