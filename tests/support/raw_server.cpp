#include "raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// Waits until `fd` is readable; false when the server is told to stop.
bool wait_readable(int fd, int stop_fd) {
  // Watching stop_fd_ next to the socket, with no timeout (-1), lets a blocked read or accept end
  // as soon as the destructor signals.
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) return false;
    // The stop check comes first, so a stop wins even when data is also waiting on the socket.
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

std::size_t content_length(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of "\r\ncontent-length:". strtoull skips the blank after the colon, so
  // "...\r\nContent-Length: 5" gives 5, and a head without that header gives 0.
  return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

void send_all(int fd, const std::string& text) {
  for (std::size_t off = 0; off < text.size();) {
    // MSG_NOSIGNAL makes a write to a peer that already closed return an error instead of raising
    // SIGPIPE; on any error the rest of the text is dropped.
    ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

RawServer::RawServer(Script script) : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname reads back
  // into port_.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || stop_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listen_fd_, 8) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("raw server: cannot listen");
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once every descriptor and port_ are set.
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  // The join comes before the closes because serve() still polls both descriptors; the eventfd is
  // never read, so it stays readable until the thread exits.
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string RawServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

std::size_t RawServer::count(const std::string& request_line) const {
  auto all = requests();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), request_line));
}

bool RawServer::read_request(int fd, std::string& pending, std::string& line) {
  char buf[16384];
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (!wait_readable(fd, stop_fd_)) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
  }
  std::string head = pending.substr(0, head_end + 2);
  // The request ends after the blank line plus Content-Length body bytes: head_end 30 and a length
  // of 5 give a total of 39.
  std::size_t total = head_end + 4 + content_length(head);
  while (pending.size() < total) {
    if (!wait_readable(fd, stop_fd_)) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
  }
  line = head.substr(0, head.find("\r\n"));
  // Only this request is removed; bytes of a following pipelined request stay in pending for the
  // next call.
  pending.erase(0, total);
  return true;
}

void RawServer::serve() {
  for (;;) {
    if (!wait_readable(listen_fd_, stop_fd_)) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string pending, line;
    while (read_request(fd, pending, line)) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        log_.push_back(line);
      }
      // The line is already logged at this point, so a request the script answers by closing is
      // still counted.
      auto body = script_(line);
      if (!body) break;
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body->size()) + "\r\n\r\n" + *body);
    }
    ::close(fd);
  }
}

}  // namespace testsupport
