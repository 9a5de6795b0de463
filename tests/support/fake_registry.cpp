/*
 * Serves scripted HTTP replies from a cpp-httplib server that binds an ephemeral port and listens
 * on its own thread. Requests of every method pass through one handler that records them, looks up
 * an exact "METHOD target" route and answers with its Reply, or with a 599 error when no route
 * matches. Routes, hit marks, the request log and the unexpected list share mu_, because requests
 * arrive on the server's threads while the test reads them. When strict, unexpected requests
 * become test failures at reset() or destruction.
 */
#include "fake_registry.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "util/text.hpp"

namespace testsupport {

std::string Recorded::header(const std::string& name) const {
  // Handlers store header names lower-cased, so any spelling of `name` finds the same entry.
  auto it = headers.find(util::to_lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool Recorded::has_header(const std::string& name) const {
  return headers.count(util::to_lower(name)) > 0;
}

Reply Reply::json(int status, const Json& body) {
  return Reply{status, body.dump(), "application/json", {}};
}
Reply Reply::text(int status, std::string body, std::string content_type) {
  return Reply{status, std::move(body), std::move(content_type), {}};
}
Reply Reply::empty(int status) {
  return Reply{status, "", "", {}};
}
Reply Reply::redirect(int status, std::string location) {
  return Reply{status, "", "", {{"Location", std::move(location)}}};
}

FakeRegistry::FakeRegistry(const std::string& host) : server_(std::make_unique<httplib::Server>()), host_(host) {
  // Regular handlers (not the pre-routing hook) so request bodies are read.
  auto handle = [this](const httplib::Request& req, httplib::Response& res, Recorded rec) {
    rec.method = req.method;
    rec.target = req.target;
    for (const auto& [k, v] : req.headers) rec.headers.emplace(util::to_lower(k), v);
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      log_.push_back(rec);
      // The key is exact: the raw target keeps its query and %XX escapes, so a route for "GET /a"
      // does not answer "GET /a?x=1".
      auto it = routes_.find(req.method + " " + req.target);
      if (it != routes_.end()) {
        handler = it->second;
        hit_[it->first] = true;
      } else {
        // Collected here for unexpected(), reset() and the destructor.
        unexpected_.push_back(req.method + " " + req.target);
      }
    }
    // The handler runs after the lock is released, so it may itself call on() or requests()
    // without deadlocking on the non-recursive mutex.
    Reply reply = handler ? handler(rec) : Reply::json(599, Json{{"error", "unexpected request"}});
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    // Reply::empty and Reply::redirect leave both body and content type empty, so those responses
    // get no content set.
    if (!reply.body.empty() || !reply.content_type.empty()) res.set_content(reply.body, reply.content_type);
  };
  auto plain = [handle](const httplib::Request& req, httplib::Response& res) {
    Recorded rec;
    rec.body = req.body;
    handle(req, res, std::move(rec));
  };
  // Bodies are read through a content reader so that multipart parts keep
  // their file names and content types as sent.
  auto with_body = [handle](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Recorded rec;
    if (req.is_multipart_form_data()) {
      // The header callback opens a new part and the data callback appends to the latest one, so
      // each chunk lands in its own part.
      reader(
          [&](const httplib::MultipartFormData& head) {
            rec.parts.push_back(Part{head.name, head.filename, head.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t n) {
            rec.parts.back().content.append(data, n);
            return true;
          });
      std::string ct = req.get_header_value("Content-Type");
      auto at = ct.find("boundary=");
      // "boundary=" is 9 characters, so the rest of the header value becomes the boundary.
      std::string boundary = at == std::string::npos ? "" : ct.substr(at + 9);
      for (const auto& p : rec.parts) {
        rec.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (!p.filename.empty()) rec.body += "; filename=\"" + p.filename + "\"";
        rec.body += "\r\n";
        if (!p.content_type.empty()) rec.body += "Content-Type: " + p.content_type + "\r\n";
        rec.body += "\r\n" + p.content + "\r\n";
      }
      rec.body += "--" + boundary + "--\r\n";
    } else {
      reader([&](const char* data, std::size_t n) {
        rec.body.append(data, n);
        return true;
      });
    }
    handle(req, res, std::move(rec));
  };
  // The ".*" pattern sends every path to these handlers; routing happens in the lookup above.
  server_->Get(".*", plain);
  server_->Post(".*", with_body);
  server_->Put(".*", with_body);
  server_->Patch(".*", with_body);
  server_->Delete(".*", plain);
  server_->Options(".*", plain);
  // With the port bound before listening starts, url() is valid as soon as the constructor
  // returns.
  port_ = server_->bind_to_any_port(host_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeRegistry::~FakeRegistry() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
  if (strict_) {
    for (const auto& u : unexpected_) ADD_FAILURE() << "fake registry got an unexpected request: " << u;
  }
}

std::string FakeRegistry::url() const {
  return "http://" + host_ + ":" + std::to_string(port_);
}

void FakeRegistry::on(const std::string& method, const std::string& target, Reply reply) {
  // Every request to this route gets a copy of the same reply.
  on(method, target, [reply](const Recorded&) { return reply; });
}

void FakeRegistry::on(const std::string& method, const std::string& target, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[method + " " + target] = std::move(handler);
  // Registering a route again clears its hit mark, so not_hit() lists it until a new request
  // reaches it.
  hit_.erase(method + " " + target);
}

std::vector<Recorded> FakeRegistry::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

std::vector<std::string> FakeRegistry::unexpected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unexpected_;
}

std::vector<std::string> FakeRegistry::not_hit() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto& [route, handler] : routes_)
    if (!hit_.count(route)) out.push_back(route);
  return out;
}

void FakeRegistry::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  // Unexpected requests fail the test before they are forgotten; strict mode is then restored for
  // the next scenario.
  if (strict_) {
    for (const auto& u : unexpected_) ADD_FAILURE() << "fake registry got an unexpected request: " << u;
  }
  routes_.clear();
  hit_.clear();
  log_.clear();
  unexpected_.clear();
  strict_ = true;
}

}  // namespace testsupport
