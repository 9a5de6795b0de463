#pragma once
// What the registry client and the plain HTTP GET share: one owner for
// everything a libcurl easy handle points at during one transfer.
#include <string>
#include <vector>

#include "client/curl_api.hpp"

namespace client::transfer {

/// A header value with a control character would smuggle header lines.
bool valid_header_value(const std::string& v);

/// libcurl's text for a failure, led by the words the error hints key on.
std::string error_text(CURLcode code, const char* errbuf);

/// True for a failure after the reply's status arrived (reading its body).
bool failed_in_body(CURLcode code, long status);

/// The per-transfer state of a reused easy handle. The handle points into
/// this object (error buffer, header list, URL, body); the destructor
/// resets the handle, so no pointer outlives the transfer.
class Transfer {
public:
  explicit Transfer(CURL* easy);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }
  /// Appends one "Name: value" line to the request headers.
  void header(const std::string& line);
  /// Options every transfer here shares: redirects (http/https only, no
  /// Authorization to another host), no signals, error buffer,
  /// the header list, and the reply body collected into `body()` unless a
  /// write function is set later.
  void common_options();
  /// Runs the transfer.
  CURLcode perform();
  long status() const;
  const char* errbuf() const { return errbuf_; }
  std::string& body() { return body_; }

private:
  static size_t collect(char* ptr, size_t size, size_t n, void* self);

  CURL* easy_;
  curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {0};
  std::string body_;
};

}  // namespace client::transfer
