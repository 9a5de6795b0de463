/*
 * Runs one transfer on a reused libcurl easy handle. The constructor resets the handle, the setup
 * methods point libcurl at this object's buffers and at static trampolines, and perform() runs it.
 * Each trampoline casts the user pointer back to the Transfer and runs the stored function through
 * kept(). kept() turns a throw into the callback's abort code and stores the exception in
 * failure_. perform() rethrows that exception after easy_perform returns, and the destructor
 * resets the handle before freeing the header list.
 */
#include "client/transfer.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace client::transfer {

namespace {
// Reserved at most up front for a declared length, so that a reply is
// held in one buffer of its size rather than grown by doubling.
constexpr curl_off_t k_max_reserve = curl_off_t(1) << 30;
}  // namespace

// Only the first exception of a transfer is stored; a later one still makes the callback return
// `stop` but is dropped.
template <class R, class F> R Transfer::kept(R stop, F&& work) noexcept {
  try {
    return work();
  } catch (...) {
    if (!failure_) failure_ = std::current_exception();
    return stop;
  }
}

void Transfer::collect(std::string_view bytes) {
  // The declared length is asked for only while the body is empty; -1 (unknown) and 0 reserve
  // nothing, and a declared 5 GiB reserves 1 GiB and then grows by appending.
  if (body_.empty()) {
    curl_off_t declared = -1;
    curl().easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared > 0) body_.reserve(static_cast<std::size_t>(std::min(declared, k_max_reserve)));
  }
  body_.append(bytes);
}

size_t Transfer::write_cb(char* ptr, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  return t->kept<size_t>(CURL_WRITEFUNC_ERROR, [&] {
    // The piece is size * n bytes, and returning that whole count tells libcurl every byte was
    // taken.
    std::string_view bytes(ptr, size * n);
    if (t->writer_)
      t->writer_(bytes);
    else
      t->collect(bytes);
    return bytes.size();
  });
}

size_t Transfer::read_cb(char* buf, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  // reader_ is called unchecked, so on_read must have set it before libcurl asks for upload data.
  return t->kept<size_t>(CURL_READFUNC_ABORT, [&] { return t->reader_(buf, size * n); });
}

int Transfer::seek_cb(void* self, curl_off_t offset, int origin) {
  // Only a rewind to the first byte is supported; any other offset or origin returns CANTSEEK
  // without calling rewind_.
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  auto* t = static_cast<Transfer*>(self);
  return t->kept<int>(CURL_SEEKFUNC_FAIL, [&] {
    t->rewind_();
    return CURL_SEEKFUNC_OK;
  });
}

// The ignored parameters are the connection's addresses and ports; only before_send_ runs.
int Transfer::prereq_cb(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  return t->kept<int>(CURL_PREREQFUNC_ABORT, [&] {
    t->before_send_();
    return CURL_PREREQFUNC_OK;
  });
}

bool valid_header_value(const std::string& v) {
  // Tab and every byte from 32 up except DEL pass, so UTF-8 bytes above 127 are allowed; "a\r\nX:
  // y" fails at '\r'.
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 32 && c != 127))) return false;
  return true;
}

std::string error_text(CURLcode code, const char* errbuf) {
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

bool failed_in_body(CURLcode code, long status) {
  // Status 0 means no reply status was read, so the failure is not in a body; a 200 whose writer
  // threw gives WRITE_ERROR with 200, so true.
  return status != 0 && (code == CURLE_WRITE_ERROR || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE);
}

Transfer::Transfer(CURL* easy) : easy_(easy) {
  // Clears options from an earlier transfer on the same handle.
  curl().easy_reset(easy_);
}

Transfer::~Transfer() {
  // The reset comes before freeing, so the handle never holds a pointer to a freed header list.
  curl().easy_reset(easy_);
  if (headers_) curl().slist_free_all(headers_);
}

void Transfer::header(const std::string& line) {
  headers_ = curl().slist_append(headers_, line.c_str());
}

void Transfer::common_options() {
  const CurlApi& api = curl();
  api.easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  api.easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  api.easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A redirect to another host must not carry an Authorization header.
  api.easy_setopt(easy_, CURLOPT_UNRESTRICTED_AUTH, 0L);
  api.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // Set here so that, without on_write, each piece reaches collect() and lands in body_.
  api.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &write_cb);
  api.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

void Transfer::on_write(Writer write) {
  writer_ = std::move(write);
  // Repeated here so on_write works whether it runs before or after common_options().
  curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &write_cb);
  curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

void Transfer::on_read(Reader read, std::function<void()> rewind) {
  reader_ = std::move(read);
  rewind_ = std::move(rewind);
  const CurlApi& api = curl();
  api.easy_setopt(easy_, CURLOPT_READFUNCTION, &read_cb);
  api.easy_setopt(easy_, CURLOPT_READDATA, this);
  api.easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &seek_cb);
  api.easy_setopt(easy_, CURLOPT_SEEKDATA, this);
}

void Transfer::before_send(std::function<void()> check) {
  before_send_ = std::move(check);
  curl().easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &prereq_cb);
  curl().easy_setopt(easy_, CURLOPT_PREREQDATA, this);
}

CURLcode Transfer::perform() {
  // The list may have grown after common_options().
  curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  CURLcode rc = curl().easy_perform(easy_);
  // exchange clears failure_ before the throw, so the next perform() starts with none stored.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return rc;
}

long Transfer::status() const {
  long code = 0;
  // code stays 0 when no reply arrived, which failed_in_body() treats as a failure before the
  // body.
  curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

}  // namespace client::transfer
