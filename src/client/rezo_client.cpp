#include "client/rezo_client.hpp"

#include <cstdlib>
#include <iostream>
#include <random>

#include <unistd.h>

#include "client/curl_api.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace client {

namespace {

struct UrlHandle {
  CURLU* u;
  explicit UrlHandle() : u(curl().url()) {}
  ~UrlHandle() { if (u) curl().url_cleanup(u); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl().url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl().free(out);
    return s;
  }
};

bool valid_header_value(const std::string& v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 32 && c != 127))) return false;
  return true;
}

bool valid_method(const std::string& m) {
  if (m.empty()) return false;
  static const std::string tchar = "!#$%&'*+-.^_`|~";
  for (unsigned char c : m)
    if (!(std::isalnum(c) || tchar.find(static_cast<char>(c)) != std::string::npos)) return false;
  return true;
}

// libcurl's own texts do not always say what kind of failure happened;
// lead with the words the error hints key on.
std::string transport_text(CURLcode code, const char* errbuf) {
  std::string detail = (errbuf && *errbuf) ? errbuf : curl().easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "DNS error: failed to resolve host: " + detail;
    case CURLE_COULDNT_CONNECT:
      return "error trying to connect: could not reach the server: " + detail;
    case CURLE_OPERATION_TIMEDOUT:
      return "operation timed out: " + detail;
    default:
      return detail;
  }
}

size_t collect(char* ptr, size_t size, size_t n, void* userdata) {
  static_cast<std::string*>(userdata)->append(ptr, size * n);
  return size * n;
}

std::string multipart_quote(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

}  // namespace

std::optional<Origin> parse_origin(const std::string& url) {
  UrlHandle h;
  if (!h.u) return std::nullopt;
  if (curl().url_set(h.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto scheme = h.get(CURLUPART_SCHEME);
  auto host = h.get(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  auto port = h.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  Origin o{util::to_lower(*scheme), util::to_lower(*host), port ? std::atol(port->c_str()) : 0};
  return o;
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

Json body_to_json(std::uint16_t status, const std::string& bytes) {
  if (bytes.empty()) {
    Json j = Json::object();
    j["status"] = status;
    return j;
  }
  std::string text = util::to_utf8_lossy(bytes);
  if (auto parsed = util::try_parse_json(text)) return std::move(*parsed);
  Json j = Json::object();
  j["raw"] = text;
  return j;
}

struct RezoClient::Handle {
  CURL* easy = nullptr;
  ~Handle() { if (easy) curl().easy_cleanup(easy); }
};

RezoClient::RezoClient() = default;
RezoClient::RezoClient(RezoClient&&) noexcept = default;
RezoClient& RezoClient::operator=(RezoClient&&) noexcept = default;
RezoClient::~RezoClient() = default;

RezoClient RezoClient::from_config(const config::Config& cfg) {
  RezoClient c;
  c.base_url_ = cfg.registry_base_url();
  try {
    curl();
    c.origin_ = parse_origin(c.base_url_);
  } catch (const util::Error& e) {
    throw util::Error("Failed to build HTTP client", e);
  }
  std::string host = c.origin_ ? c.origin_->host : "";
  if (host == config::DEAD_MIRROR_HOST) {
    throw util::Error("'" + host +
                      "' is a DEAD registry mirror: reads are stale and a publish there goes nowhere (this is how "
                      "installs got silently downgraded). Use the live registry: unset VORN_REZO_REGISTRY (defaults "
                      "to " +
                      std::string(config::DEFAULT_REGISTRY_URL) + ") or set VORN_REZO_REGISTRY=" +
                      config::DEFAULT_REGISTRY_URL);
  }
  c.insecure_ = cfg.insecure_enabled();
  c.http_ = std::make_unique<Handle>();
  c.http_->easy = curl().easy_init();
  if (!c.http_->easy) throw util::Error("Failed to build HTTP client", util::Error("curl_easy_init failed"));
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

RezoClient::Raw RezoClient::perform(const std::string& method, const std::string& path, const std::string* body,
                                    const std::vector<std::string>& headers, const std::string& fail_context) const {
  const CurlApi& api = curl();
  std::string url = base_url_ + path;
  CURL* h = http_->easy;
  api.easy_reset(h);

  // Parse strictly (no scheme guessing); a URL that does not parse fails
  // like any transport error, naming what was attempted.
  UrlHandle u;
  if (api.url_set(u.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw util::Error(fail_context, util::Error("builder error: relative URL without a base or invalid URL"));
  auto target = parse_origin(url);
  if (!target || (target->scheme != "http" && target->scheme != "https"))
    throw util::Error(fail_context, util::Error("builder error: URL scheme is not allowed"));

  curl_slist* list = nullptr;
  for (const auto& hd : headers) list = api.slist_append(list, hd.c_str());
  // The token goes only to the registry's own origin: a path that changes
  // the host (e.g. "@evil.example/x") must not carry it.
  if (token_ && origin_ && *target == *origin_) {
    std::string auth = "Bearer " + *token_;
    if (valid_header_value(auth)) list = api.slist_append(list, ("Authorization: " + auth).c_str());
  }
  list = api.slist_append(list, (std::string("X-Vorn-Platform: ") + PLATFORM).c_str());
  list = api.slist_append(list, "Expect:");

  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string response;
  std::string agent = std::string("vorn-wiki-cli/") + PROGRAM_VERSION;
  api.easy_setopt(h, CURLOPT_CURLU, u.u);
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  api.easy_setopt(h, CURLOPT_HTTPHEADER, list);
  api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &response);
  if (timeout_ms_ > 0) api.easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms_);
  // libcurl reads only the lower-case http_proxy, because under CGI a
  // request header arrives as HTTP_PROXY; outside CGI the upper-case form
  // counts as well. NO_PROXY still applies.
  if (target->scheme == "http" && !std::getenv("http_proxy") && !std::getenv("REQUEST_METHOD")) {
    if (auto proxy = util::env_text("HTTP_PROXY"); proxy && !proxy->empty())
      api.easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
  }
  if (insecure_) {
    api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // A bodyless POST, PUT or PATCH still states its length: without it a
  // server may wait for a body or refuse the request (411).
  static const std::string no_body;
  if (!body && (method == "POST" || method == "PUT" || method == "PATCH")) body = &no_body;
  if (body) {
    api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    api.easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
  }
  if (method == "HEAD") api.easy_setopt(h, CURLOPT_NOBODY, 1L);
  else if (!(method == "GET" && !body) && !(method == "POST" && body))
    api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());

  CURLcode rc = api.easy_perform(h);
  api.slist_free_all(list);
  if (rc == CURLE_WRITE_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE) {
    long code = 0;
    api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (code != 0) throw util::Error("reading response from " + url, util::Error(transport_text(rc, errbuf)));
  }
  if (rc != CURLE_OK) throw util::Error(fail_context, util::Error(transport_text(rc, errbuf)));
  Raw raw;
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &raw.status);
  raw.body = std::move(response);
  return raw;
}

Response RezoClient::send_raw(const std::string& method, const std::string& path,
                              const std::optional<Json>& body) const {
  std::string url = base_url_ + path;
  std::string payload;
  if (body) payload = util::dump_compact(*body);
  Raw raw = perform(method, path, body ? &payload : nullptr, {"Content-Type: application/json"},
                    method + " " + url);
  auto status = static_cast<std::uint16_t>(raw.status);
  return Response{status, body_to_json(status, raw.body)};
}

Json RezoClient::send(const std::string& method, const std::string& path, const std::optional<Json>& body) const {
  Response r = send_raw(method, path, body);
  if (r.status >= 200 && r.status <= 299) return std::move(r.body);
  std::string msg;
  if (auto e = util::string_at(r.body, "error")) msg = *e;
  else msg = util::dump_compact(r.body);
  throw util::Error(method + " " + path + " returned " + std::to_string(r.status) + ": " + msg);
}

Json RezoClient::get(const std::string& path) const { return send("GET", path, std::nullopt); }
Json RezoClient::put(const std::string& path, const Json& body) const { return send("PUT", path, body); }

Response RezoClient::request_raw(const std::string& method_text, const std::string& path,
                                 const std::optional<Json>& body) const {
  std::string method = util::to_upper(method_text);
  if (!valid_method(method)) throw util::Error("invalid HTTP method");
  return send_raw(method, path, body);
}

Response RezoClient::post_multipart(const std::string& path, const Form& form) const {
  std::string url = base_url_ + path;
  std::random_device rd;
  std::string boundary = "------------------------vorn";
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", rd());
    boundary += buf;
  }
  std::string payload;
  for (const auto& part : form) {
    payload += "--" + boundary + "\r\n";
    payload += "Content-Disposition: form-data; name=\"" + multipart_quote(part.name) + "\"";
    if (part.filename) payload += "; filename=\"" + multipart_quote(*part.filename) + "\"";
    payload += "\r\n";
    if (part.content_type) payload += "Content-Type: " + *part.content_type + "\r\n";
    payload += "\r\n";
    payload += part.data;
    payload += "\r\n";
  }
  payload += "--" + boundary + "--\r\n";
  Raw raw = perform("POST", path, &payload, {"Content-Type: multipart/form-data; boundary=" + boundary},
                    "POST " + url);
  auto status = static_cast<std::uint16_t>(raw.status);
  return Response{status, body_to_json(status, raw.body)};
}

BytesResponse RezoClient::get_bytes(const std::string& path) const {
  std::string url = base_url_ + path;
  Raw raw;
  try {
    raw = perform("GET", path, nullptr, {}, "GET " + url);
  } catch (util::Error& e) {
    if (e.chain().front().rfind("reading response from ", 0) == 0)
      throw util::Error("reading bytes from " + url, util::Error(e.root()));
    throw;
  }
  return BytesResponse{static_cast<std::uint16_t>(raw.status), std::move(raw.body)};
}

Response RezoClient::post_raw(const std::string& path, const Json& body) const { return send_raw("POST", path, body); }

}  // namespace client
