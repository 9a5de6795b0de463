#include "cli/cli.hpp"
#include "commands/api/api.hpp"

#include <memory>

namespace commands::api {

cli::Extract<ApiArgs> augment_args(CLI::App& verb) {
  auto a = std::make_shared<ApiArgs>();
  cli::option(verb, "-X,--method", a->method, "HTTP method")->type_name("METHOD")->capture_default_str();
  // Upper-case positional names: usage lines show the value names.
  cli::option(verb, "PATH", a->path, "Request path, e.g. /api/search?q=foo")->type_name("")->required();
  cli::option(verb, "--body", a->body, "JSON request body")->type_name("BODY");
  return [a] { return *a; };
}

}  // namespace commands::api
