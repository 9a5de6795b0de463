#pragma once
#include <optional>
#include <string>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::api {

/// `api`: one raw request of the caller's choosing.
struct ApiArgs {
  std::string method = "GET";
  std::string path;
  std::optional<std::string> body;
};

/// Adds -X/--method, PATH and --body to the verb's command.
cli::Extract<ApiArgs> augment_args(CLI::App& verb);

/// Sends the request; the reply becomes the data.
void run(const client::RezoClient& client, const ApiArgs& args);

}  // namespace commands::api
