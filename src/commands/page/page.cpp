#include "commands/page/page.hpp"

namespace commands::page {

cli::Extract<PageCommand> augment_subcommands(CLI::App&) {
  return [] { return PageCommand{}; };
}

void run(const client::RezoClient&, const PageCommand&) {}

}  // namespace commands::page

#include "commands/common.hpp"
#include "output/output.hpp"

namespace commands::page {

void watch(const client::RezoClient& client, const std::string& reference, const std::optional<std::string>& level) {
  std::string path = "/api/pages/" + common::pkg_path_segment(reference) + "/watch";
  client::Response r = level ? client.send_raw("PUT", path, Json{{"state", *level}})
                             : client.send_raw("GET", path, std::nullopt);
  if (output::is_not_deployed(r.status, r.body)) {
    output::not_yet_available(Json{{"verb", "watch"}, {"reference", reference}},
                              "watch (GET/PUT /api/pages/:owner/:slug/watch) is not live on this registry yet",
                              "the verb is wired; retry once the server deploys the watch endpoint");
    return;
  }
  common::finish(r.status, std::move(r.body));
}

}  // namespace commands::page
