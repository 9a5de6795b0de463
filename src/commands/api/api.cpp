#include "commands/api/api.hpp"

#include "commands/request.hpp"
#include "util/error.hpp"

namespace commands::api {

void run(const client::RezoClient& client, const ApiArgs& args) {
  std::optional<Json> parsed;
  if (args.body) {
    try {
      parsed = util::parse_json(*args.body);
    } catch (const util::Error& e) {
      throw util::Error("--body must be valid JSON", util::Error(e.root()));
    }
  }
  req::finish(req::send_custom(client, args.method, args.path, parsed));
}

}  // namespace commands::api
