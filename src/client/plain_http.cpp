/*
 * Sends one HTTP GET through the libcurl function table that `curl()` loads on demand, and gathers
 * the reply body into a string. The `Easy` and `HeaderList` wrappers release the handle and the
 * header list on every exit, including each throw. Errors before the reply head get the "fetching
 * {url}" context, while a failure in the body is thrown bare. `status_line` maps a status code to
 * its reason phrase.
 */
#include "client/plain_http.hpp"

#include <memory>

#include "client/curl_api.hpp"
#include "util/error.hpp"

namespace client::plain {

namespace {

// libcurl write callback: appends the `size * n` bytes to the `std::string` given as WRITEDATA.
// Returning the full count accepts the piece; a smaller return would make libcurl stop with a
// write error.
size_t collect(char* ptr, size_t size, size_t n, void* userdata) {
  static_cast<std::string*>(userdata)->append(ptr, size * n);
  return size * n;
}

// A value with a line break would smuggle extra header lines.
bool valid_header_value(const std::string& v) {
  // Accepts tab and every byte from 32 to 255 except DEL, so UTF-8 passes while CR and LF fail;
  // for example, "a\r\nX: y" is rejected at the '\r'.
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 32 && c != 127))) return false;
  return true;
}

// Owns the easy handle; `h` is null when init fails, which `get` checks before any use.
struct Easy {
  CURL* h;
  Easy() : h(curl().easy_init()) {}
  ~Easy() { if (h) curl().easy_cleanup(h); }
};

// `slist_append` returns the new head, which `get` stores back into `list` so the destructor frees
// the whole chain.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { if (list) curl().slist_free_all(list); }
};

}  // namespace

Reply get(const std::string& url, const Headers& headers) {
  const std::string context = "fetching " + url;
  const CurlApi* api = nullptr;
  // Loading the library may throw; it is rethrown under the request's context so the message names
  // the URL.
  try {
    api = &curl();
  } catch (const util::Error& e) {
    throw util::Error(context, e);
  }
  Easy easy;
  if (!easy.h) throw util::Error(context, util::Error("curl_easy_init failed"));
  HeaderList list;
  for (const auto& [name, value] : headers) {
    if (!valid_header_value(value)) throw util::Error(context, util::Error("invalid value for header " + name));
    list.list = api->slist_append(list.list, (name + ": " + value).c_str());
  }
  // Zeroed so that, after a failure, an empty buffer shows libcurl wrote no detail and
  // `easy_strerror` is used instead.
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string body;
  api->easy_setopt(easy.h, CURLOPT_URL, url.c_str());
  api->easy_setopt(easy.h, CURLOPT_ERRORBUFFER, errbuf);
  api->easy_setopt(easy.h, CURLOPT_HTTPHEADER, list.list);
  api->easy_setopt(easy.h, CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(easy.h, CURLOPT_MAXREDIRS, 10L);
  api->easy_setopt(easy.h, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(easy.h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A redirect to another host must not carry the caller's Authorization.
  api->easy_setopt(easy.h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  api->easy_setopt(easy.h, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, &collect);
  api->easy_setopt(easy.h, CURLOPT_WRITEDATA, &body);
  CURLcode rc = api->easy_perform(easy.h);
  // Stays 0 when no reply head arrived, for example when the connection is refused.
  long code = 0;
  api->easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &code);
  if (rc != CURLE_OK) {
    util::Error cause((errbuf[0] != 0) ? std::string(errbuf) : std::string(api->easy_strerror(rc)));
    // A nonzero code means the head was received, and these three codes then mean the body failed
    // midway. A refused connection (code 0) gives "fetching {url}: ...", while a reset during the
    // body throws only the transport message.
    bool in_body = code != 0 && (rc == CURLE_WRITE_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE);
    if (in_body) throw cause;
    throw util::Error(context, cause);
  }
  // HTTP status codes have three digits, so they fit in 16 bits.
  return Reply{static_cast<std::uint16_t>(code), std::move(body)};
}

std::string status_line(std::uint16_t code) {
  const char* reason = nullptr;
  switch (code) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  // For example, 404 gives "404 Not Found", while 299 has no phrase and gives "299".
  std::string out = std::to_string(code);
  if (reason) out += std::string(" ") + reason;
  return out;
}

}  // namespace client::plain
