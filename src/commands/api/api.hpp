#pragma once
#include <optional>
#include <string>

#include "client/rezo_client.hpp"

namespace commands::api {

/// One raw request of the caller's choosing; the reply becomes the data.
void run(const client::RezoClient& client, const std::string& method, const std::string& path,
         const std::optional<std::string>& body);

}  // namespace commands::api
