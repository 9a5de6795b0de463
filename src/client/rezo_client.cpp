#include "client/rezo_client.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include "client/curl_api.hpp"
#include "client/host.hpp"
#include "client/transfer.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace client {

namespace {

struct UrlHandle {
  CURLU* u;
  explicit UrlHandle() : u(curl().url()) {}
  ~UrlHandle() {
    if (u) curl().url_cleanup(u);
  }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl().url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl().free(out);
    return s;
  }
};

}  // namespace

std::optional<Origin> parse_origin(const std::string& url) {
  UrlHandle h;
  if (!h.u) return std::nullopt;
  if (curl().url_set(h.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto scheme = h.get(CURLUPART_SCHEME);
  auto host = h.get(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  auto port = h.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto serialised = serialise_host(*host);
  if (!serialised) return std::nullopt;
  Origin o{util::to_lower(*scheme), std::move(*serialised), port ? std::atol(port->c_str()) : 0};
  return o;
}

bool is_registry_path(std::string_view p) {
  // A NUL would end the URL early: "/dl/x<NUL>y" must not fetch "/dl/x".
  return !p.empty() && p[0] == '/' && !(p.size() > 1 && p[1] == '/') && p.find('\\') == std::string_view::npos &&
         p.find('\0') == std::string_view::npos;
}

bool is_trusted_host(const std::string& host) {
  if (host.empty()) return false;
  auto ends_with_dot = [&](const std::string& domain) {
    std::string suffix = "." + domain;
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return true;
  if (host == config::MAKER_PUBLIC_DOMAIN || ends_with_dot(config::MAKER_PUBLIC_DOMAIN)) return true;
  if (ends_with_dot(config::MAKER_INTERNAL_DOMAIN)) return true;
  std::optional<std::string> list = util::env_text("VORN_REZO_TRUSTED_REGISTRY_HOSTS");
  if (!list) list = util::env_text("RADARAV_TRUSTED_REGISTRY_HOSTS");
  if (!list) return false;
  for (const auto& item : util::split(*list, ','))
    if (util::to_lower(util::trim_unicode(item)) == host) return true;
  return false;
}

namespace {

// body_to_json, or, given `keep`, only those of its members named there:
// nothing else of the reply is built or held.
// True when JSON text would begin an object (after a byte order mark and
// white space, which the parser skips too).
bool starts_object(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto at = text.find_first_not_of(" \t\n\r");
  return at != std::string_view::npos && text[at] == '{';
}

Json reply_value(std::uint16_t status, std::string bytes, const std::vector<std::string>* keep) {
  auto kept = [keep](const char* key) { return !keep || std::find(keep->begin(), keep->end(), key) != keep->end(); };
  Json j = Json::object();
  if (bytes.empty()) {
    if (kept("status")) j["status"] = status;
    return j;
  }
  // Members are kept of an object only: any other reply keeps nothing but its
  // text, when asked for, so a large one is not read at all.
  if (keep && !kept("raw") && !starts_object(bytes)) return j;
  // The text is read in place; only a reply with invalid UTF-8 is copied.
  if (!util::is_utf8(bytes)) bytes = util::to_utf8_lossy(bytes);
  auto parsed = keep ? util::try_parse_json_keeping(bytes, *keep) : util::try_parse_json(bytes);
  if (parsed) return std::move(*parsed);
  if (kept("raw")) j["raw"] = std::move(bytes);
  return j;
}

}  // namespace

Json body_to_json(std::uint16_t status, std::string bytes) {
  return reply_value(status, std::move(bytes), nullptr);
}

struct RezoClient::Handle {
  CURL* easy = nullptr;
  ~Handle() {
    if (easy) curl().easy_cleanup(easy);
  }
};

RezoClient::RezoClient() = default;
RezoClient::RezoClient(RezoClient&&) noexcept = default;
RezoClient& RezoClient::operator=(RezoClient&&) noexcept = default;
RezoClient::~RezoClient() = default;

RezoClient RezoClient::from_config(const config::Config& cfg) {
  RezoClient c;
  c.base_url_ = cfg.registry_base_url();
  // The HTTP library is loaded by the first request, not here: verbs that
  // never send one do not pay for it.
  std::string host = url_host(c.base_url_).value_or("");
  c.host_ = host;
  if (host == config::DEAD_MIRROR_HOST) {
    throw util::Error("'" + host +
                      "' is a DEAD registry mirror: reads are stale and a publish there goes nowhere (this is how "
                      "installs got silently downgraded). Use the live registry: unset VORN_REZO_REGISTRY (defaults "
                      "to " +
                      std::string(config::DEFAULT_REGISTRY_URL) +
                      ") or set VORN_REZO_REGISTRY=" + config::DEFAULT_REGISTRY_URL);
  }
  c.insecure_ = cfg.insecure_enabled();
  if (is_trusted_host(host)) {
    c.token_ = cfg.api_token_value();
  } else if (cfg.api_token_value()) {
    // One write: the usage report's client may print the same line at the
    // same moment, and the two must not interleave.
    std::string line = "warning: registry host '" + host +
                       "' is not a trusted Vorn host: withholding your auth token. Set "
                       "VORN_REZO_TRUSTED_REGISTRY_HOSTS=" +
                       host + " to allow it.\n";
    std::cerr.flush();
    for (std::size_t off = 0; off < line.size();) {
      ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }
  return c;
}

std::uint64_t StreamBody::size() const {
  std::uint64_t n = 0;
  for (const auto& c : chunks) n += c.file ? c.size : c.bytes.size();
  return n;
}

// What one request sends: nothing, bytes held in memory, or a streamed body.
struct RezoClient::Outgoing {
  const std::string* bytes = nullptr;
  const StreamBody* stream = nullptr;
};

namespace {

// Feeds a StreamBody to libcurl, opening each file as its turn comes. A
// file that cannot be read or changes size throws, named under the
// request's own context.
class StreamReader {
public:
  StreamReader(const StreamBody& body, const std::string& context) : body_(body), context_(context) {}
  ~StreamReader() { close_file(); }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  size_t fill(char* buf, size_t room) {
    while (index_ < body_.chunks.size()) {
      const BodyChunk& c = body_.chunks[index_];
      if (!c.file) {
        size_t n = std::min(room, c.bytes.size() - offset_);
        std::memcpy(buf, c.bytes.data() + offset_, n);
        offset_ += n;
        if (offset_ == c.bytes.size()) next();
        if (n > 0) return n;
        continue;
      }
      if (fd_ < 0) {
        fd_ = ::open(c.file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail(*c.file, util::os_error_text(errno));
      }
      std::uint64_t left = c.size - offset_;
      if (left == 0) {
        // The promised length is sent; a longer file changed meanwhile.
        char extra;
        ssize_t more = ::read(fd_, &extra, 1);
        if (more != 0) fail(*c.file, "file changed while it was being sent");
        next();
        continue;
      }
      ssize_t got = ::read(fd_, buf, static_cast<size_t>(std::min<std::uint64_t>(room, left)));
      if (got < 0) {
        if (errno == EINTR) continue;
        fail(*c.file, util::os_error_text(errno));
      }
      if (got == 0) fail(*c.file, "file changed while it was being sent");
      offset_ += static_cast<std::uint64_t>(got);
      return static_cast<size_t>(got);
    }
    return 0;
  }
  // Back to the first byte, for a redirect that keeps the method and body.
  void rewind() {
    close_file();
    index_ = 0;
    offset_ = 0;
  }

private:
  void next() {
    close_file();
    ++index_;
    offset_ = 0;
  }
  void close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[noreturn]] void fail(const std::filesystem::path& file, std::string cause) const {
    throw util::Error(context_, util::Error("reading " + file.string(), util::Error(std::move(cause))));
  }

  const StreamBody& body_;
  const std::string& context_;
  std::size_t index_ = 0;
  std::uint64_t offset_ = 0;
  int fd_ = -1;
};

}  // namespace

RezoClient::Raw RezoClient::perform(const std::string& method, const std::string& path, const Outgoing& out,
                                    const std::vector<std::string>& headers, const std::string& fail_context,
                                    const std::string& read_context, const BodySink* sink) const {
  const CurlApi* loaded = nullptr;
  try {
    loaded = &curl();
    if (!http_) {
      auto handle = std::make_unique<Handle>();
      handle->easy = loaded->easy_init();
      if (!handle->easy) throw util::Error("curl_easy_init failed");
      http_ = std::move(handle);
      auto origin = parse_origin(base_url_);
      // The token was granted for the host as configured; both readings of
      // the URL must name that host.
      if (origin && origin->host == host_) origin_ = origin;
    }
  } catch (const util::Error& e) {
    throw util::Error("Failed to build HTTP client", e);
  }
  const CurlApi& api = *loaded;
  std::string url = base_url_ + path;

  // Parse strictly (no scheme guessing); a URL that does not parse fails
  // like any transport error, naming what was attempted.
  UrlHandle u;
  if (api.url_set(u.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw util::Error(fail_context, util::Error("builder error: relative URL without a base or invalid URL"));
  auto target = parse_origin(url);
  if (!target || (target->scheme != "http" && target->scheme != "https"))
    throw util::Error(fail_context, util::Error("builder error: URL scheme is not allowed"));

  // Declared after the URL and reader so that it resets the handle before
  // they are destroyed.
  std::optional<StreamReader> reader;
  if (out.stream) reader.emplace(*out.stream, fail_context);
  std::string other;
  long sent_at = -1;  // the redirect count when the request last went out
  transfer::Transfer t(http_->easy);
  CURL* h = t.easy();

  for (const auto& hd : headers) t.header(hd);
  // The token goes only to the registry's own origin: a path that changes
  // the host (e.g. "@evil.example/x") must not carry it.
  if (token_ && origin_ && *target == *origin_) {
    std::string auth = "Bearer " + *token_;
    if (transfer::valid_header_value(auth)) t.header("Authorization: " + auth);
  }
  t.header(std::string("X-Vorn-Platform: ") + PLATFORM);
  t.header("Expect:");
  t.common_options();

  std::string agent = "vorn-wiki-cli/";
  agent += PROGRAM_VERSION;
  api.easy_setopt(h, CURLOPT_CURLU, u.u);
  api.easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  // Over TLS libcurl would negotiate HTTP/2; the registry speaks HTTP/1.1.
  api.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (sink) {
    // A 2xx body goes to the sink; any other status's body is kept.
    t.on_write([&](std::string_view bytes) {
      long code = t.status();
      if (code >= 200 && code <= 299)
        (*sink)(bytes);
      else
        other.append(bytes);
    });
    // Larger pieces per callback: fewer reads and hand-offs for a large body.
    api.easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  }
  if (timeout_ms_ > 0) api.easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms_);
  // libcurl reads only the lower-case http_proxy, because under CGI a
  // request header arrives as HTTP_PROXY; outside CGI the upper-case form
  // counts as well. NO_PROXY still applies.
  std::optional<std::string> proxy;
  if (target->scheme == "http" && !std::getenv("http_proxy") && !std::getenv("REQUEST_METHOD")) {
    proxy = util::env_text("HTTP_PROXY");
    if (proxy && !proxy->empty()) api.easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
  }
  if (insecure_) {
    api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // A bodyless POST, PUT or PATCH still states its length: without it a
  // server may wait for a body or refuse the request (411).
  static const std::string no_body;
  const std::string* bytes = out.bytes;
  if (!bytes && !out.stream && (method == "POST" || method == "PUT" || method == "PATCH")) bytes = &no_body;
  bool has_body = bytes || out.stream;
  if (bytes) {
    api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->size()));
    api.easy_setopt(h, CURLOPT_POSTFIELDS, bytes->data());
  } else if (out.stream) {
    api.easy_setopt(h, CURLOPT_POST, 1L);
    api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(out.stream->size()));
    t.on_read([&](char* buf, size_t room) { return reader->fill(buf, room); }, [&] { reader->rewind(); });
  }
  if (method != "GET" && method != "HEAD") {
    // libcurl sends a request again on a new connection when a reused one
    // closes before any reply byte. A write may already have been acted
    // on, so it is sent once: a second send of the same request (not a
    // redirect, which libcurl counts) stops the transfer instead.
    t.before_send([&] {
      long redirects = 0;
      api.easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
      if (redirects == sent_at)
        throw util::Error(fail_context, util::Error("Empty reply from server (the request was not sent again: the "
                                                    "registry may have acted on it)"));
      sent_at = redirects;
    });
  }
  if (method == "HEAD")
    api.easy_setopt(h, CURLOPT_NOBODY, 1L);
  else if (!(method == "GET" && !has_body) && !(method == "POST" && has_body))
    api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());

  CURLcode rc = t.perform();
  long code = t.status();
  if (rc != CURLE_OK && transfer::failed_in_body(rc, code))
    throw util::Error(read_context, util::Error(transfer::error_text(rc, t.errbuf())));
  if (rc != CURLE_OK) throw util::Error(fail_context, util::Error(transfer::error_text(rc, t.errbuf())));
  Raw raw;
  raw.status = code;
  raw.body = sink ? std::move(other) : std::move(t.body());
  return raw;
}

Response RezoClient::send_raw(const std::string& method, const std::string& path,
                              const std::optional<Json>& body) const {
  return send_json(method, path, body, nullptr);
}

Response RezoClient::send_keeping(const std::string& method, const std::string& path, const std::optional<Json>& body,
                                  const std::vector<std::string>& keep) const {
  return send_json(method, path, body, &keep);
}

Response RezoClient::send_json(const std::string& method, const std::string& path, const std::optional<Json>& body,
                               const std::vector<std::string>* keep) const {
  std::string url = base_url_ + path;
  std::string payload;
  if (body) payload = util::dump_compact(*body);
  Raw raw = perform(method, path, Outgoing{body ? &payload : nullptr, nullptr}, {"Content-Type: application/json"},
                    method + " " + url, "reading response from " + url);
  auto status = static_cast<std::uint16_t>(raw.status);
  return Response{status, reply_value(status, std::move(raw.body), keep)};
}

Response RezoClient::send_stream(const std::string& method, const std::string& path, const StreamBody& body) const {
  std::string url = base_url_ + path;
  Raw raw = perform(method, path, Outgoing{nullptr, &body}, {"Content-Type: " + body.content_type}, method + " " + url,
                    "reading response from " + url);
  auto status = static_cast<std::uint16_t>(raw.status);
  return Response{status, body_to_json(status, std::move(raw.body))};
}

BytesResponse RezoClient::get_bytes(const std::string& path) const {
  std::string url = base_url_ + path;
  Raw raw = perform("GET", path, Outgoing{}, {}, "GET " + url, "reading bytes from " + url);
  return BytesResponse{static_cast<std::uint16_t>(raw.status), std::move(raw.body)};
}

BytesResponse RezoClient::get_stream(const std::string& path, const BodySink& sink) const {
  std::string url = base_url_ + path;
  Raw raw = perform("GET", path, Outgoing{}, {}, "GET " + url, "reading bytes from " + url, &sink);
  return BytesResponse{static_cast<std::uint16_t>(raw.status), std::move(raw.body)};
}

}  // namespace client
