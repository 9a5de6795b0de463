// What the request toolkit and the client guarantee for every verb: a
// reference with an empty owner or slug never becomes a path, and a write
// is never sent twice by the transport.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "raw_server.hpp"
#include "registry_test.hpp"

namespace fs = std::filesystem;
using testsupport::FakeRegistry;

namespace {

using Args = std::vector<std::string>;

struct RequestGuards : testsupport::RegistryTest {};

// One refusal, before any request (and before a clone makes its folder),
// wherever a verb turns a reference into path pieces.
TEST_F(RequestGuards, EmptyOwnerOrSlugIsRefusedBeforeAnyRequest) {
  struct Case {
    Args args;
    std::string reference;
  };
  const std::vector<Case> cases = {
      {{"page", "delete", "", "--confirm"}, ""},
      {{"repo", "delete", "alice/", "--confirm", "--hard"}, "alice/"},
      {{"admin", "hard-delete", "", "--confirm"}, ""},
      {{"admin", "hard-delete", "alice/", "--confirm"}, "alice/"},
      {{"admin", "feature", "/tool"}, "/tool"},
      {{"admin", "score", "alice/", "--adjust", "1"}, "alice/"},
      {{"admin", "score", "/", "--adjust", "1"}, "/"},
      {{"admin", "reindex", "alice/"}, "alice/"},
      {{"repo", "reindex", "alice/"}, "alice/"},
      {{"discover", "triggers", "alice/", "--add", "x"}, "alice/"},
      {{"page", "stats", "alice/"}, "alice/"},
      {{"page", "star", "/tool"}, "/tool"},
      {{"page", "highfive", "/tool"}, "/tool"},
      {{"page", "hero", "alice/", "--headline", "h"}, "alice/"},
      {{"page", "visibility", "/tool", "--hide-source"}, "/tool"},
      {{"page", "render", "alice/", "a.html"}, "alice/"},
      {{"watch", "alice/", "--all"}, "alice/"},
      {{"family", "show", "/tool"}, "/tool"},
      {{"family", "add-child", "alice/", "bob/x"}, "alice/"},
      {{"repo", "log", "/"}, "/"},
      {{"repo", "clone", "alice/", "--dir", "out"}, "alice/"},
      {{"repo", "push", "alice/", "--files", "a.md"}, "alice/"},
      {{"issue", "list", "alice/"}, "alice/"},
      {{"pkg", "info", "/tool"}, "/tool"},
  };
  testsupport::TempDir work;
  work.write("a.md", "# a\n");
  reg.allow_unexpected();
  for (const auto& c : cases) {
    Args args = c.args;
    args.push_back("--json");
    auto r = sb.run_here(args, "", work.path());
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << "\n" << r.err;
    EXPECT_EQ(r.out, "") << args[1];
    EXPECT_EQ(
        r.err_json(),
        Json({{"status", "error"},
              {"data", {{"error", "'" + c.reference + "' names no page: the owner and the slug must not be empty"}}}}))
        << args[0] << " " << args[1];
  }
  EXPECT_TRUE(reg.requests().empty());
  EXPECT_FALSE(fs::exists(work.path() / "out"));
}

// A registry that reads a whole write and closes the kept-alive connection
// without answering: the write is not sent again, and the command ends as a
// transport error.
TEST_F(RequestGuards, WriteAfterARequestOnTheSameConnectionIsSentOnce) {
  struct Case {
    Args args;
    std::string write;  // its request line
  };
  const std::vector<Case> cases = {
      {{"page", "highfive", "a/b"}, "POST /api/reactions HTTP/1.1"},
      {{"page", "highfive", "a/b", "--remove"}, "DELETE /api/reactions HTTP/1.1"},
      {{"issue", "subscribe", "o/s#3"}, "PUT /api/discussions/d/subscription HTTP/1.1"},
      {{"issue", "edit", "o/s#3", "-b", "new"}, "PATCH /api/discussions/d HTTP/1.1"},
  };
  for (const auto& c : cases) {
    bool dropped = false;
    testsupport::RawServer server([&](const std::string& line) -> std::optional<std::string> {
      if (line != c.write || dropped) return R"({"id":"d","page":{"id":"p1"}})";
      dropped = true;
      return std::nullopt;
    });
    sb.registry(server.url());
    Args args = c.args;
    args.push_back("--json");
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 1) << c.write << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.write;
    std::string method = c.write.substr(0, c.write.find(' '));
    std::string target = c.write.substr(method.size() + 1, c.write.rfind(' ') - method.size() - 1);
    EXPECT_EQ(r.err_json()["data"]["error"], method + " " + server.url() + target +
                                                 ": Empty reply from server (the request was not sent again: the "
                                                 "registry may have acted on it)")
        << c.write;
    EXPECT_EQ(server.count(c.write), 1u) << c.write;
    EXPECT_EQ(server.requests().size(), 2u) << c.write;  // the read before it, then the write once
  }
}

}  // namespace
