#pragma once
// The one way to talk to the registry. Verbs reach it only through the
// request toolkit (commands/request.hpp); the usage report, which sits
// below the commands, sends its one POST directly. No entry point judges
// the status: callers decide what a status means.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "util/json.hpp"

namespace client {

/// The one program version (set by the build from the project version).
inline constexpr const char* PROGRAM_VERSION = VORN_VERSION;
inline constexpr const char* PLATFORM = "linux-x64";

struct Response {
  std::uint16_t status = 0;
  Json body;
};

struct BytesResponse {
  std::uint16_t status = 0;
  std::string bytes;
};

/// One piece of a streamed request body: `bytes`, or the first `size`
/// bytes of `file`, read while the request is sent.
struct BodyChunk {
  std::string bytes;
  std::optional<std::filesystem::path> file;
  std::uint64_t size = 0;
};

/// A request body sent piece by piece, with its Content-Type.
struct StreamBody {
  std::string content_type;
  std::vector<BodyChunk> chunks;
  /// The total length, sent as Content-Length.
  std::uint64_t size() const;
};

/// Receives a 2xx reply body piece by piece; whatever it throws aborts the
/// transfer and reaches the caller as itself once libcurl has returned.
using BodySink = std::function<void(std::string_view)>;

/// Scheme, lower-cased host (IPv6 in brackets) and port (default filled
/// in) of a URL; nullopt when it does not parse or has no host.
struct Origin {
  std::string scheme, host;
  long port = 0;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> parse_origin(const std::string& url);

/// True when a server-supplied path, appended to the registry base URL as
/// every request path is, stays on the registry's origin: it begins with
/// "/" but not "//", and holds no backslash (which some URL readers take
/// for a slash) and no NUL (which would cut the URL short).
bool is_registry_path(std::string_view path);

/// True when the host may receive the token: loopback, the maker's
/// domains, or an entry of the trusted-hosts variables.
bool is_trusted_host(const std::string& host);

/// Turns a reply body into the response value: empty -> {"status": code},
/// JSON -> itself, anything else -> {"raw": text}. The bytes are taken and
/// released once read.
Json body_to_json(std::uint16_t status, std::string bytes);

class RezoClient {
public:
  /// Builds a client; throws the dead-mirror refusal or "Failed to build
  /// HTTP client". Warns on stderr when a token is withheld.
  static RezoClient from_config(const config::Config& cfg);

  RezoClient(RezoClient&&) noexcept;
  RezoClient& operator=(RezoClient&&) noexcept;
  ~RezoClient();

  const std::string& base_url() const { return base_url_; }
  const std::optional<std::string>& token() const { return token_; }

  // Every entry point appends `path` (path plus query, already encoded;
  // a server-supplied one first passes is_registry_path) to the base URL,
  // sends the token only when that URL is on the registry's origin, and
  // throws util::Error "{METHOD} {url}: ..." when the request cannot be
  // made. `method` is an upper-case HTTP token (the toolkit checks a
  // user's text); a bodyless POST, PUT or PATCH states length 0; requests
  // other than GET and HEAD are sent once, never again on a new connection.

  /// Sends `body` as compact JSON with Content-Type application/json and
  /// returns the reply read as JSON (`body_to_json`); a body cut short
  /// throws "reading response from {url}: ...".
  Response send_raw(const std::string& method, const std::string& path, const std::optional<Json>& body) const;
  /// As send_raw, except that the value is an object of only those members
  /// named in `keep` that send_raw's value has (none unless it is an object);
  /// the rest of the body is never built (a caller needing part of a reply).
  Response send_keeping(const std::string& method, const std::string& path, const std::optional<Json>& body,
                        const std::vector<std::string>& keep) const;
  /// Sends `body` streamed with its own Content-Type (files read as they
  /// go; one that cannot be read or changes size aborts the request with
  /// "{METHOD} {url}: reading {file}: ..."); the reply is read as for send_raw.
  Response send_stream(const std::string& method, const std::string& path, const StreamBody& body) const;
  /// GETs `path` and returns the reply's bytes whole; a body cut short
  /// throws "reading bytes from {url}: ...".
  BytesResponse get_bytes(const std::string& path) const;
  /// GETs `path`: a 2xx body goes to `sink` as it arrives (the returned
  /// bytes are empty), any other status's body is returned whole. A body
  /// cut short throws as for get_bytes.
  BytesResponse get_stream(const std::string& path, const BodySink& sink) const;

  /// Caps each request's total time (0: no limit, the default).
  void set_timeout_ms(long ms) { timeout_ms_ = ms; }

private:
  RezoClient();
  struct Handle;
  struct Raw {
    long status = 0;
    std::string body;
  };
  struct Outgoing;
  Response send_json(const std::string& method, const std::string& path, const std::optional<Json>& body,
                     const std::vector<std::string>* keep) const;
  /// `fail_context` names a request that could not be sent, `read_context`
  /// a reply whose body could not be read.
  Raw perform(const std::string& method, const std::string& path, const Outgoing& out,
              const std::vector<std::string>& headers, const std::string& fail_context, const std::string& read_context,
              const BodySink* sink = nullptr) const;

  std::string base_url_;
  std::string host_;  // the configured host, serialised
  // Set up by the first request.
  mutable std::optional<Origin> origin_;
  std::optional<std::string> token_;
  bool insecure_ = false;
  long timeout_ms_ = 0;
  mutable std::unique_ptr<Handle> http_;
};

}  // namespace client
