#pragma once
// A plain HTTP GET for services other than the registry: libcurl's
// defaults (redirects followed, proxy variables honoured, certificates
// verified, no time-out) and only the headers the caller names; none of
// the registry client's headers or token.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace client::plain {

struct Reply {
  std::uint16_t status = 0;
  std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

/// GETs `url` with exactly `headers`, in order. A failure before the
/// response head arrives (bad URL, invalid header value, connection, TLS)
/// throws util::Error with the context "fetching {url}"; a failure while
/// reading the body throws the transport message alone. Any status is
/// returned, not judged.
Reply get(const std::string& url, const Headers& headers);

/// "{code} {reason}" with the standard reason phrase, e.g. "404 Not Found";
/// the bare number when the code has none.
std::string status_line(std::uint16_t code);

}  // namespace client::plain
