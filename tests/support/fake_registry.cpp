#include "fake_registry.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "util/text.hpp"

namespace testsupport {

std::string Recorded::header(const std::string& name) const {
  auto it = headers.find(util::to_lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool Recorded::has_header(const std::string& name) const { return headers.count(util::to_lower(name)) > 0; }

Reply Reply::json(int status, const Json& body) { return Reply{status, body.dump(), "application/json", {}}; }
Reply Reply::text(int status, std::string body, std::string content_type) {
  return Reply{status, std::move(body), std::move(content_type), {}};
}
Reply Reply::empty(int status) { return Reply{status, "", "", {}}; }
Reply Reply::redirect(int status, std::string location) {
  return Reply{status, "", "", {{"Location", std::move(location)}}};
}

FakeRegistry::FakeRegistry(const std::string& host) : server_(std::make_unique<httplib::Server>()), host_(host) {
  // Regular handlers (not the pre-routing hook) so request bodies are read.
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Recorded rec;
    rec.method = req.method;
    rec.target = req.target;
    rec.body = req.body;
    for (const auto& [k, v] : req.headers) rec.headers.emplace(util::to_lower(k), v);
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      log_.push_back(rec);
      auto it = routes_.find(req.method + " " + req.target);
      if (it != routes_.end()) handler = it->second;
      else unexpected_.push_back(req.method + " " + req.target);
    }
    Reply reply = handler ? handler(rec) : Reply::json(599, Json{{"error", "unexpected request"}});
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (!reply.body.empty() || !reply.content_type.empty()) res.set_content(reply.body, reply.content_type);
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Patch(".*", handle);
  server_->Delete(".*", handle);
  server_->Options(".*", handle);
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

std::string FakeRegistry::url() const { return "http://" + host_ + ":" + std::to_string(port_); }

void FakeRegistry::on(const std::string& method, const std::string& target, Reply reply) {
  on(method, target, [reply](const Recorded&) { return reply; });
}

void FakeRegistry::on(const std::string& method, const std::string& target, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[method + " " + target] = std::move(handler);
}

std::vector<Recorded> FakeRegistry::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

std::vector<std::string> FakeRegistry::unexpected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unexpected_;
}

}  // namespace testsupport
