#include "commands/api/api.hpp"

#include "commands/common.hpp"
#include "util/error.hpp"

namespace commands::api {

void run(const client::RezoClient& client, const std::string& method, const std::string& path,
         const std::optional<std::string>& body) {
  std::optional<Json> parsed;
  if (body) {
    try {
      parsed = Json::parse(*body);
    } catch (const Json::exception& e) {
      throw util::Error("--body must be valid JSON", util::Error(e.what()));
    }
  }
  auto r = client.request_raw(method, path, parsed);
  common::finish(r.status, std::move(r.body));
}

}  // namespace commands::api
