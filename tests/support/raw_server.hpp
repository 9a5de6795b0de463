#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 for transport faults the scripted
// registry cannot make: a request is read whole, then answered with a
// small JSON reply on a kept-alive connection, or met by closing the
// connection without a word.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RawServer {
public:
  /// The JSON body of a 200 answer to a request, given its request line
  /// ("POST /x HTTP/1.1"); nullopt closes the connection instead.
  using Script = std::function<std::optional<std::string>(const std::string& request_line)>;

  explicit RawServer(Script script);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  /// "http://127.0.0.1:PORT".
  std::string url() const;
  /// The request lines received, in order, over every connection.
  std::vector<std::string> requests() const;
  /// How many requests had this request line.
  std::size_t count(const std::string& request_line) const;

private:
  void serve();
  // Reads one request; false when the peer closed or the server stops.
  bool read_request(int fd, std::string& pending, std::string& line);

  Script script_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> log_;
  std::thread thread_;
};

}  // namespace testsupport
