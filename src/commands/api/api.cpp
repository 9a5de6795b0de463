/*
 * Sends one request with the user's method and path, plus an optional JSON body.
 */
#include "commands/api/api.hpp"

#include "commands/request.hpp"
#include "util/error.hpp"

namespace commands::api {

void run(const client::RezoClient& client, const ApiArgs& args) {
  std::optional<Json> parsed;
  // Bad --body JSON throws, prefixed with this context, before any request.
  if (args.body) parsed = util::with_context("--body must be valid JSON", [&] { return util::parse_json(*args.body); });
  req::finish(req::send_custom(client, args.method, args.path, parsed));
}

}  // namespace commands::api
