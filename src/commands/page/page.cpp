#include "commands/page/page.hpp"
#include "cli/cli.hpp"

namespace commands::page {

cli::Extract<PageCommand> augment_subcommands(CLI::App&) {
  return [] { return PageCommand{}; };
}

void run(const client::RezoClient&, const PageCommand&) {}

}  // namespace commands::page

#include "commands/request.hpp"

namespace commands::page {

std::optional<std::string> watch_level(const WatchArgs& args) {
  if (args.all) return "all";
  if (args.ignore) return "ignore";
  if (args.default_level) return "participating";
  return std::nullopt;
}

void watch(const client::RezoClient& client, const WatchArgs& args) {
  std::string path = req::path("/api/pages/{}/watch", {req::Ref{args.reference}});
  auto level = watch_level(args);
  req::Request request = level ? req::Request{req::Method::Put, path, req::Body().set("state", *level)}
                               : req::Request{req::Method::Get, path};
  req::call(client, request,
            req::Ending().unavailable(req::Unavailable{
                 Json{{"reference", args.reference}},
                 req::not_deployed_hint("watch (GET/PUT /api/pages/:owner/:slug/watch) is not live on this registry yet",
                                        "the verb is wired; retry once the server deploys the watch endpoint")}));
}

}  // namespace commands::page
