#pragma once
#include <optional>
#include <string>

#include "client/rezo_client.hpp"

namespace commands::api {

/// `api`: one raw request of the caller's choosing.
struct ApiArgs {
  std::string method = "GET";
  std::string path;
  std::optional<std::string> body;
};

/// Sends the request; the reply becomes the data.
void run(const client::RezoClient& client, const ApiArgs& args);

}  // namespace commands::api
