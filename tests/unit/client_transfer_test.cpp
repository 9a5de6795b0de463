// The per-transfer state of a reused easy handle: what a function handed to
// libcurl throws stops the transfer and comes back from perform() as
// itself, and the handle serves the next transfer.
#include "client/transfer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "fake_registry.hpp"

using client::transfer::Transfer;
using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

struct OwnedEasy {
  CURL* h = client::curl().easy_init();
  OwnedEasy() = default;
  OwnedEasy(const OwnedEasy&) = delete;
  OwnedEasy& operator=(const OwnedEasy&) = delete;
  ~OwnedEasy() { client::curl().easy_cleanup(h); }
};

void post(Transfer& t, const std::string& url, curl_off_t size) {
  client::curl().easy_setopt(t.easy(), CURLOPT_URL, url.c_str());
  client::curl().easy_setopt(t.easy(), CURLOPT_POST, 1L);
  client::curl().easy_setopt(t.easy(), CURLOPT_POSTFIELDSIZE_LARGE, size);
}

}  // namespace

TEST(Transfer, AFunctionsExceptionComesBackFromPerformAndTheHandleServesOn) {
  FakeRegistry reg;
  reg.on("GET", "/big", Reply::text(200, std::string(1 << 20, 'b'), "application/octet-stream"));
  reg.on("POST", "/old", Reply::redirect(307, "/new"));
  // The headers went out before the body was asked for.
  reg.on("POST", "/upload", Reply::empty(200));
  reg.on("GET", "/after", Reply::text(200, "fine"));
  const std::string url = reg.url();
  struct Case {
    const char* callback;
    std::function<void(Transfer&, const std::exception_ptr&)> arm;
  };
  const Case cases[] = {
      {"write",
       [&](Transfer& t, const std::exception_ptr& e) {
         client::curl().easy_setopt(t.easy(), CURLOPT_URL, (url + "/big").c_str());
         t.on_write([e](std::string_view) { std::rethrow_exception(e); });
       }},
      {"read",
       [&](Transfer& t, const std::exception_ptr& e) {
         post(t, url + "/upload", 10);
         t.on_read([e](char*, std::size_t) -> std::size_t { std::rethrow_exception(e); }, [] {});
       }},
      {"seek",
       [&](Transfer& t, const std::exception_ptr& e) {
         // The redirect keeps the method, so the body is read again from its start.
         post(t, url + "/old", 10);
         auto sent = std::make_shared<bool>(false);
         t.on_read(
             [sent](char* buf, std::size_t room) -> std::size_t {
               if (*sent || room < 10) return 0;
               *sent = true;
               std::memcpy(buf, "0123456789", 10);
               return 10;
             },
             [e] { std::rethrow_exception(e); });
       }},
      {"before send",
       [&](Transfer& t, const std::exception_ptr& e) {
         client::curl().easy_setopt(t.easy(), CURLOPT_URL, (url + "/never").c_str());
         t.before_send([e] { std::rethrow_exception(e); });
       }},
  };
  OwnedEasy easy;
  ASSERT_NE(easy.h, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    const auto thrown = std::make_exception_ptr(std::runtime_error(std::string(c.callback) + " failed"));
    std::exception_ptr caught;
    {
      Transfer t(easy.h);
      t.common_options();
      c.arm(t, thrown);
      try {
        t.perform();
      } catch (...) {
        caught = std::current_exception();
      }
    }
    EXPECT_TRUE(caught == thrown);

    Transfer next(easy.h);
    next.common_options();
    client::curl().easy_setopt(next.easy(), CURLOPT_URL, (url + "/after").c_str());
    EXPECT_EQ(next.perform(), CURLE_OK);
    EXPECT_EQ(next.status(), 200);
    EXPECT_EQ(next.body(), "fine");
  }
  // Nothing reached the server past a refused send or an aborted body.
  for (const auto& r : reg.requests()) EXPECT_NE(r.target, "/never");
  for (const auto& r : reg.requests()) EXPECT_NE(r.target, "/new");
}
