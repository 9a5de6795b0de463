// The plain HTTP client for other services: status lines, headers sent,
// redirects and failures.
#include <gtest/gtest.h>

#include "client/plain_http.hpp"
#include "fake_registry.hpp"
#include "util/error.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

// 299 has no standard reason phrase, so its status line is the bare number.
TEST(PlainHttp, StatusLineHasTheStandardReason) {
  const std::pair<int, const char*> cases[] = {
      {404, "404 Not Found"},         {403, "403 Forbidden"}, {500, "500 Internal Server Error"},
      {429, "429 Too Many Requests"}, {299, "299"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(client::plain::status_line(code), text);
}

TEST(PlainHttp, SendsExactlyTheGivenHeadersAndReturnsAnyStatus) {
  FakeRegistry server;
  // The route is matched on the raw target, with the %20 escape kept.
  server.on("GET", "/a?b=%20", Reply::text(418, "body bytes"));
  auto reply = client::plain::get(server.url() + "/a?b=%20", {{"Accept", "x/y"}, {"User-Agent", "agent"}});
  EXPECT_EQ(reply.status, 418);
  EXPECT_EQ(reply.body, "body bytes");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("accept"), "x/y");
  EXPECT_EQ(reqs[0].header("user-agent"), "agent");
  // Headers the caller did not pass, such as authorization, must not be added.
  EXPECT_FALSE(reqs[0].has_header("authorization"));
  EXPECT_FALSE(reqs[0].has_header("x-vorn-platform"));
}

TEST(PlainHttp, RedirectToAnotherHostDropsAuthorization) {
  FakeRegistry target("127.0.0.2");
  target.on("GET", "/file", Reply::text(200, "moved"));
  FakeRegistry origin;
  origin.on("GET", "/start", Reply::redirect(302, target.url() + "/file"));
  auto reply = client::plain::get(origin.url() + "/start", {{"Authorization", "Bearer t"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "moved");
  EXPECT_EQ(origin.requests().at(0).header("authorization"), "Bearer t");
  EXPECT_FALSE(target.requests().at(0).has_header("authorization"));
}

TEST(PlainHttp, FailuresBeforeTheReplyCarryTheUrl) {
  std::string dead;
  {
    FakeRegistry gone;
    // dead keeps the URL of a registry that is destroyed when this block ends.
    dead = gone.url() + "/x";
  }
  // Each case fails before any reply: a server that is gone, a string that is no URL, and an
  // Authorization value holding CR LF.
  const std::pair<std::string, client::plain::Headers> cases[] = {
      {dead, {}},
      {"not a url", {}},
      {dead, {{"Authorization", "Bearer a\r\nX-Evil: 1"}}},
  };
  for (const auto& [url, headers] : cases) {
    try {
      client::plain::get(url, headers);
      ADD_FAILURE() << url;
    } catch (const util::Error& e) {
      // Each error's chain starts with the fetch context naming the URL and carries at least one
      // further cause.
      ASSERT_GE(e.chain().size(), 2u) << e.what();
      EXPECT_EQ(e.chain().front(), "fetching " + url);
    }
  }
}

}  // namespace
