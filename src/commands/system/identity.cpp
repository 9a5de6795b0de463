#include "commands/request.hpp"
#include "commands/system/system.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"

namespace commands::system {

namespace {

// A present key with a non-string value ends the search with no name.
std::optional<std::string> first_name(const Json& obj, std::initializer_list<const char*> keys, bool& stopped) {
  stopped = false;
  if (!obj.is_object()) return std::nullopt;
  for (const char* k : keys) {
    auto it = obj.find(k);
    if (it == obj.end()) continue;
    stopped = true;
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> user_name(const Json& body) {
  bool stopped = false;
  if (body.is_object() && body.contains("user")) {
    auto name = first_name(body["user"], {"username", "name", "handle"}, stopped);
    if (stopped) return name;
  }
  auto name = first_name(body, {"username", "name"}, stopped);
  return name;
}

}  // namespace

void whoami(const client::RezoClient& client) {
  Json body = req::expect_ok(client, {req::Method::Get, "/auth/me"});
  try {
    Json orgs = req::fetch(client, {req::Method::Get, "/api/me/orgs"});
    // Only an object (or null) can take the orgs; other bodies stay as sent.
    if (orgs.is_object() && orgs.contains("orgs") && (body.is_object() || body.is_null())) body["orgs"] = orgs["orgs"];
  } catch (const std::exception&) {
    // The org list is optional context; its failure is not the command's.
  }
  Json org_list = (body.is_object() && body.contains("orgs")) ? body["orgs"] : Json::array();
  auto hint = hints::catalog::whoami_context(user_name(body), org_list);
  output::emit(std::move(body), {std::move(hint)});
}

void status(const client::RezoClient& client) {
  req::call(
      client, {req::Method::Get, "/api/status"},
      req::Ending().unavailable(req::Unavailable{
          Json{{"endpoint", "/api/status"}},
          req::not_deployed_hint("the /api/status rollup is not live on this registry yet",
                                 "use `vorn-wiki discover popular` or per-page `vorn-wiki pr list <slug>` for now")}));
}

void health(const client::RezoClient& client) {
  req::call(client, {req::Method::Get, "/health"});
}

}  // namespace commands::system
