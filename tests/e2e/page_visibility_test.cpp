// `page visibility`: axes and presets in one POST, the log when nothing is
// set, and local refusals before any request.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"
#include "verb_table.hpp"

using testsupport::Reply;
using testsupport::run_cases;
using testsupport::VerbCase;

namespace {

using Args = std::vector<std::string>;

struct PageVisibility : testsupport::RegistryTest {};

// Same shape as the other builders: "page visibility", the caller's arguments, then "--json" last.
Args visibility(Args rest) {
  Args args{"page", "visibility"};
  args.insert(args.end(), rest.begin(), rest.end());
  args.push_back("--json");
  return args;
}

// Every row must send one POST. The expected bodies are raw strings, so their key order is checked
// too. Without a preset, only the flags given appear, in the order visibility, release, source,
// pkg; --private-releases alone sends release_visibility as null. With a preset all four keys
// appear, in the order visibility, source, release, pkg. The licensed row shows the preset's
// values replacing a positional "private" and --pkg private.
TEST_F(PageVisibility, SetsWithOneOrderedBody) {
  const char* route = "/api/pages/acme/a%2Fb/visibility";
  run_cases(
      reg, sb,
      {.before = {"page", "visibility", "acme/a/b"}, .out = Json({{"status", "ok"}, {"data", {{"ok", true}}}})},
      {
          {{"private", "--show-source", "--pkg", "public"},
           "POST",
           route,
           R"({"visibility":"private","source_visibility":"public","pkg_visibility":"public"})"},
          {{"--private-releases"}, "POST", route, R"({"release_visibility":null})"},
          {{"--pkg", "private", "--hide-source", "--public-releases", "public"},
           "POST",
           route,
           R"({"visibility":"public","release_visibility":"public","source_visibility":"private","pkg_visibility":"private"})"},
          {{"--preset", "open", "--hide-source"},
           "POST",
           route,
           R"({"visibility":"public","source_visibility":null,"release_visibility":"public","pkg_visibility":"public"})"},
          {{"private", "--preset", "licensed", "--pkg", "private"},
           "POST",
           route,
           R"({"visibility":"public","source_visibility":"private","release_visibility":"public","pkg_visibility":"public"})"},
          {{"--preset", "preview"},
           "POST",
           route,
           R"({"visibility":"private","source_visibility":"private","release_visibility":"private","pkg_visibility":"private"})"},
          {{"--preset", "private"},
           "POST",
           route,
           R"({"visibility":"private","source_visibility":"private","release_visibility":"private","pkg_visibility":"private"})"},
      });
}

// With neither a value nor a flag, the command reads the visibility log with one GET and an empty
// body, and prints the server's data unchanged as ok.
TEST_F(PageVisibility, NothingToSetShowsTheLog) {
  reg.on("GET", "/api/pages/a/b/visibility-log", Reply::json(200, {{"entries", Json::array()}}));
  auto r = sb.run_here(visibility({"a/b"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"entries", Json::array()}}}}));
  ASSERT_EQ(reg.requests().size(), 1u);
  EXPECT_EQ(reg.requests()[0].body, "");

  // No not-deployed rule here: a bare 404 is an error, for the log and the set.
  const Json bare = {{"http_status", 404}, {"response", {{"status", 404}}}};
  // Both cases are answered with an empty 404, and the log read and the set must both fail, not
  // come back unavailable.
  run_cases(reg, sb, {.before = {"page", "visibility"}, .reply = Reply::empty(404)},
            {
                VerbCase{{"a/b"}, "GET", "/api/pages/a/b/visibility-log"}.fails(bare),
                VerbCase{{"a/b", "public"}, "POST", "/api/pages/a/b/visibility"}.fails(bare),
            });
}

// Validation is local and ordered: the positional value first, then --pkg, then the release pair,
// then the source pair. Each row breaks several rules at once and expects the earliest message.
// Values must match exactly, so "Public" and " public" fail; --pkg is checked just as strictly but
// accepts "PRIVATE", as the row that fails only on the release pair shows. A preset must be one of
// four lower-case names, and an empty name is quoted as ''.
TEST_F(PageVisibility, LocalRefusalsInOrderSendNothing) {
  const std::string value = "visibility must be 'public' or 'private'";
  const std::string pkg = "--pkg must be 'public' or 'private'";
  const std::string releases = "pass only one of --public-releases / --private-releases";
  const std::string source = "pass only one of --hide-source / --show-source";
  run_cases(
      reg, sb, {.before = {"page", "visibility", "a/b"}},
      {
          VerbCase{{"Public"}}.refuses(value),
          VerbCase{{" public"}}.refuses(value),
          VerbCase{{"--pkg", "internal"}}.refuses(pkg),
          VerbCase{{"--pkg", "PRIVATE", "--public-releases", "--private-releases"}}.refuses(pkg),
          VerbCase{{"Public", "--pkg", "x"}}.refuses(value),
          VerbCase{{"--preset", "open", "--public-releases", "--private-releases"}}.refuses(releases),
          VerbCase{{"--public-releases", "--private-releases", "--hide-source", "--show-source"}}.refuses(releases),
          VerbCase{{"--hide-source", "--show-source"}}.refuses(source),
          VerbCase{{"--preset", "open", "--hide-source", "--show-source"}}.refuses(source),
          VerbCase{{"--preset", "OPEN"}}.refuses("unknown preset 'OPEN'. Use open | licensed | preview | private."),
          VerbCase{{"--preset", ""}}.refuses("unknown preset ''. Use open | licensed | preview | private."),
      });
}

}  // namespace
