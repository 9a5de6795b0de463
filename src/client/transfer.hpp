#pragma once
// What the registry client and the plain HTTP GET share: one owner for
// everything a libcurl easy handle points at during one transfer.
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "client/curl_api.hpp"

namespace client::transfer {

/// A header value with a control character would smuggle header lines.
bool valid_header_value(const std::string& v);

/// libcurl's text for a failure, led by the words the error hints key on.
std::string error_text(CURLcode code, const char* errbuf);

/// True for a failure after the reply's status arrived (reading its body).
bool failed_in_body(CURLcode code, long status);

/// The per-transfer state of a reused easy handle. The handle points into
/// this object (error buffer, header list, URL, body, the functions below);
/// the destructor resets the handle, so no pointer outlives the transfer.
///
/// Every function handed to libcurl runs through this object: what it
/// throws is kept, libcurl is given its abort code instead (no exception
/// may unwind through libcurl's C frames), and perform() rethrows it once
/// libcurl has returned. The handle stays usable for the next transfer.
class Transfer {
public:
  /// Takes a piece of the reply body.
  using Writer = std::function<void(std::string_view)>;
  /// Fills at most `room` bytes of the request body at `buf` and returns
  /// how many; 0 at its end.
  using Reader = std::function<std::size_t(char* buf, std::size_t room)>;

  explicit Transfer(CURL* easy);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }
  /// Appends one "Name: value" line to the request headers.
  void header(const std::string& line);
  /// Options every transfer here shares: redirects (http/https only, no
  /// Authorization to another host), no signals, error buffer,
  /// the header list, and the reply body collected into `body()` unless
  /// on_write names a writer.
  void common_options();
  /// The reply body goes to `write` instead of body().
  void on_write(Writer write);
  /// The request body comes from `read`; `rewind` starts it again at its
  /// first byte, for a redirect that keeps the method and body.
  void on_read(Reader read, std::function<void()> rewind);
  /// `check` runs before each time the request is sent (redirects too);
  /// by throwing it stops the transfer before anything is sent.
  void before_send(std::function<void()> check);
  /// Runs the transfer; rethrows what a function above threw.
  CURLcode perform();
  long status() const;
  const char* errbuf() const { return errbuf_; }
  std::string& body() { return body_; }

private:
  template <class R, class F> R kept(R stop, F&& work) noexcept;
  void collect(std::string_view bytes);
  static size_t write_cb(char* ptr, size_t size, size_t n, void* self);
  static size_t read_cb(char* buf, size_t size, size_t n, void* self);
  static int seek_cb(void* self, curl_off_t offset, int origin);
  static int prereq_cb(void* self, char*, char*, int, int);

  CURL* easy_;
  curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {0};
  std::string body_;
  Writer writer_;
  Reader reader_;
  std::function<void()> rewind_;
  std::function<void()> before_send_;
  std::exception_ptr failure_;
};

}  // namespace client::transfer
