#pragma once
// A scripted registry on 127.0.0.1 with an ephemeral port. Each test
// declares the requests it expects; anything else fails the test.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/json.hpp"

namespace httplib {
class Server;
}

namespace testsupport {

/// One part of a multipart/form-data request, as received.
struct Part {
  std::string name;
  std::string filename;      // "" when the part has none
  std::string content_type;  // "" when the part has none
  std::string content;
};

struct Recorded {
  std::string method;
  std::string target;  // raw, with its %XX escapes
  /// The body as sent. A multipart body is rebuilt from its parts in the
  /// canonical layout (the HTTP library parses it on arrival).
  std::string body;
  std::vector<Part> parts;                          // multipart/form-data only
  std::multimap<std::string, std::string> headers;  // names lower-cased

  /// The first value of header `name` (any case), or "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
  Json json() const { return Json::parse(body); }
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(int status, const Json& body);
  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply empty(int status);
  static Reply redirect(int status, std::string location);
};

class FakeRegistry {
public:
  using Handler = std::function<Reply(const Recorded&)>;

  /// Listens on `host` (a loopback address) with an ephemeral port.
  explicit FakeRegistry(const std::string& host = "127.0.0.1");
  ~FakeRegistry();
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  /// "http://HOST:PORT".
  std::string url() const;
  int port() const { return port_; }

  /// Answers `method` + raw `target` (path and query exactly as sent).
  void on(const std::string& method, const std::string& target, Reply reply);
  void on(const std::string& method, const std::string& target, Handler handler);

  /// Every request received, in order.
  std::vector<Recorded> requests() const;
  /// Requests whose method and target were not scripted.
  std::vector<std::string> unexpected() const;
  /// Scripted routes ("METHOD target") that no request has hit yet.
  std::vector<std::string> not_hit() const;
  /// Back to a fresh registry on the same port: forgets every route, every
  /// recorded request and an allow_unexpected(). Unexpected requests
  /// received so far fail the test first (unless they were allowed).
  void reset();

  /// Turns off the failure on unexpected requests (for tests of traffic
  /// that must not happen, which assert on requests() instead).
  void allow_unexpected() { strict_ = false; }

private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
  bool strict_ = true;
  mutable std::mutex mu_;
  std::map<std::string, Handler> routes_;
  std::map<std::string, bool> hit_;
  std::vector<Recorded> log_;
  std::vector<std::string> unexpected_;
};

}  // namespace testsupport
