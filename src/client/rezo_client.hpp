#pragma once
// The one way to talk to the registry. Operations never judge the status
// (except send/get/put); callers decide what a status means.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <optional>
#include <string>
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

/// Receives a 2xx reply body piece by piece; a thrown util::Error aborts
/// the transfer and propagates.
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

  Response send_raw(const std::string& method, const std::string& path, const std::optional<Json>& body) const;
  /// As send_raw, except that of a reply that is a JSON object only the
  /// members named in `keep` are read into the response value; the rest of
  /// the body is never held (a caller that needs a part of a large reply).
  Response send_keeping(const std::string& method, const std::string& path, const std::optional<Json>& body,
                        const std::vector<std::string>& keep) const;
  Json send(const std::string& method, const std::string& path, const std::optional<Json>& body) const;
  Json get(const std::string& path) const;
  Json put(const std::string& path, const Json& body) const;
  Response request_raw(const std::string& method_text, const std::string& path,
                       const std::optional<Json>& body) const;
  /// Sends `body` streamed (files read as they go); the status is not judged.
  Response send_stream(const std::string& method, const std::string& path, const StreamBody& body) const;
  BytesResponse get_bytes(const std::string& path) const;
  /// GETs `path`: a 2xx body goes to `sink` as it arrives (the returned
  /// bytes are empty), any other status's body is returned whole.
  BytesResponse get_stream(const std::string& path, const BodySink& sink) const;
  Response post_raw(const std::string& path, const Json& body) const;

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
              const std::vector<std::string>& headers, const std::string& fail_context,
              const std::string& read_context, const BodySink* sink = nullptr) const;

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
