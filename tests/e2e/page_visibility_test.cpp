// `page visibility`: axes and presets in one POST, the log when nothing is
// set, and local refusals before any request.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

struct PageVisibility : testsupport::RegistryTest {};

Args visibility(Args rest) {
  Args args{"page", "visibility"};
  args.insert(args.end(), rest.begin(), rest.end());
  args.push_back("--json");
  return args;
}

TEST_F(PageVisibility, SetsWithOneOrderedBody) {
  struct Case {
    Args args;
    std::string body;
  };
  std::vector<Case> cases = {
      {{"private", "--show-source", "--pkg", "public"},
       R"({"visibility":"private","source_visibility":"public","pkg_visibility":"public"})"},
      {{"--private-releases"}, R"({"release_visibility":null})"},
      {{"--pkg", "private", "--hide-source", "--public-releases", "public"},
       R"({"visibility":"public","release_visibility":"public","source_visibility":"private","pkg_visibility":"private"})"},
      {{"--preset", "open", "--hide-source"},
       R"({"visibility":"public","source_visibility":null,"release_visibility":"public","pkg_visibility":"public"})"},
      {{"private", "--preset", "licensed", "--pkg", "private"},
       R"({"visibility":"public","source_visibility":"private","release_visibility":"public","pkg_visibility":"public"})"},
      {{"--preset", "preview"},
       R"({"visibility":"private","source_visibility":"private","release_visibility":"private","pkg_visibility":"private"})"},
      {{"--preset", "private"},
       R"({"visibility":"private","source_visibility":"private","release_visibility":"private","pkg_visibility":"private"})"},
  };
  for (const auto& c : cases) {
    FakeRegistry r2;
    r2.on("POST", "/api/pages/acme/a%2Fb/visibility", Reply::json(200, {{"ok", true}}));
    sb.registry(r2.url());
    Args args{"acme/a/b"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = sb.run(visibility(args));
    ASSERT_EQ(r.status, 0) << c.body << "\n" << r.err;
    ASSERT_EQ(r2.requests().size(), 1u);
    EXPECT_EQ(r2.requests()[0].body, c.body);
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"ok", true}}}}));
  }
}

TEST_F(PageVisibility, NothingToSetShowsTheLog) {
  reg.on("GET", "/api/pages/a/b/visibility-log", Reply::json(200, {{"entries", Json::array()}}));
  auto r = sb.run(visibility({"a/b"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"entries", Json::array()}}}}));
  ASSERT_EQ(reg.requests().size(), 1u);
  EXPECT_EQ(reg.requests()[0].body, "");

  // No not-deployed rule here: a bare 404 is an error, for the log and the set.
  for (bool set : {false, true}) {
    FakeRegistry r2;
    r2.on(set ? "POST" : "GET", set ? "/api/pages/a/b/visibility" : "/api/pages/a/b/visibility-log", Reply::empty(404));
    sb.registry(r2.url());
    r = sb.run(visibility(set ? Args{"a/b", "public"} : Args{"a/b"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["data"], Json({{"http_status", 404}, {"response", {{"status", 404}}}}));
  }
}

TEST_F(PageVisibility, LocalRefusalsInOrderSendNothing) {
  struct Case {
    Args args;
    std::string error;
  };
  const std::string value = "visibility must be 'public' or 'private'";
  const std::string pkg = "--pkg must be 'public' or 'private'";
  const std::string releases = "pass only one of --public-releases / --private-releases";
  const std::string source = "pass only one of --hide-source / --show-source";
  std::vector<Case> cases = {
      {{"Public"}, value},
      {{" public"}, value},
      {{"--pkg", "internal"}, pkg},
      {{"--pkg", "PRIVATE", "--public-releases", "--private-releases"}, pkg},
      {{"Public", "--pkg", "x"}, value},
      {{"--preset", "open", "--public-releases", "--private-releases"}, releases},
      {{"--public-releases", "--private-releases", "--hide-source", "--show-source"}, releases},
      {{"--hide-source", "--show-source"}, source},
      {{"--preset", "open", "--hide-source", "--show-source"}, source},
      {{"--preset", "OPEN"}, "unknown preset 'OPEN'. Use open | licensed | preview | private."},
      {{"--preset", ""}, "unknown preset ''. Use open | licensed | preview | private."},
  };
  for (const auto& c : cases) {
    Args args{"a/b"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = sb.run(visibility(args));
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["data"]["error"], c.error);
  }
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
