// `pkg search|info|changelog|view|secrets-list`: the GET each sends (raw
// target with its escapes), the data printed and the hints added.
#include <gtest/gtest.h>

#include "registry_test.hpp"

using testsupport::Reply;

using testsupport::codes;

namespace {

using Args = std::vector<std::string>;

// Each test here runs the CLI through `pkg` with machine output and reads stdout or stderr as a
// JSON envelope holding status, data and hints.
struct PkgViews : testsupport::RegistryTest {
  // Takes args by value so it can put "pkg" in front and "--json" at the end; {"search","x"} runs
  // `pkg search x --json` through sb.run_here.
  testsupport::RunResult pkg(Args args) {
    args.insert(args.begin(), "pkg");
    args.push_back("--json");
    return sb.run_here(args);
  }
};

TEST_F(PkgViews, SearchQueryAndReveals) {
  // Only entry b carries latest_deprecated, and every search case below expects
  // DEPRECATED_IN_RESULTS; the whole body must also come back unchanged as data.
  Json three = {{"results", Json::array({{{"slug", "a"}},
                                         {{"slug", "b"}, {"owner", "o"}, {"latest_deprecated", "use c"}},
                                         {{"slug", "c"}}})}};
  struct Case {
    Args args;
    std::string target;
    std::vector<std::string> codes;
  };
  // A space and & are escaped as %20 and %26, and '/' in --type as %2F. Parameters go out in the
  // order q, type, sort, limit, whatever the order of the flags. SORT_OPTIONS appears in the two
  // cases without --sort and not in the one that passes it.
  std::vector<Case> cases = {
      {{"a b&c"}, "/api/search?q=a%20b%26c", {"SORT_OPTIONS", "DEPRECATED_IN_RESULTS"}},
      {{"x", "--limit", "5"}, "/api/search?q=x&limit=5", {"SORT_OPTIONS", "DEPRECATED_IN_RESULTS"}},
      {{"x", "--limit", "5", "--sort", "installs", "--type", "skill/app"},
       "/api/search?q=x&type=skill%2Fapp&sort=installs&limit=5",
       {"DEPRECATED_IN_RESULTS"}},
  };
  for (const auto& c : cases) {
    // Each route is registered under its raw target, so the check on requests().back() pins the
    // exact escaping the CLI produced.
    reg.on("GET", c.target, Reply::json(200, three));
    Args args{"search"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = pkg(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg.requests().back().target, c.target);
    EXPECT_EQ(r.out_json()["data"], three);
    EXPECT_EQ(codes(r.out_json()), c.codes) << c.target;
  }
  // A 500 exits 1 and puts the server's status into the stderr envelope as data.http_status.
  reg.on("GET", "/api/search?q=boom", Reply::json(500, {{"error", "down"}}));
  auto bad = pkg({"search", "boom"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err_json()["data"]["http_status"], 500);
  EXPECT_TRUE(reg.unexpected().empty());
}

// `info` leaves @1.0.0 out of both request paths and out of data.reference. The
// SOURCE_AHEAD_OF_RELEASE hint's data (commits_ahead 3, version 1.0.0) becomes source "3 commits
// ahead of v1.0.0", and the hint itself is still passed on.
TEST_F(PkgViews, InfoJoinsVersionsTagsAndSource) {
  Json versions = {{"versions", Json::array({{{"version", "1.0.0"}}})},
                   {"hints", Json::array({{{"code", "SOURCE_AHEAD_OF_RELEASE"},
                                           {"message", "ahead"},
                                           {"data", {{"commits_ahead", 3}, {"version", "1.0.0"}}}}})}};
  reg.on("GET", "/api/packages/acme/tool/versions", Reply::json(200, versions));
  reg.on("GET", "/api/packages/acme/tool/dist-tags", Reply::json(200, {{"dist_tags", {{"latest", "1.0.0"}}}}));
  auto r = pkg({"info", "acme/tool@1.0.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json data = r.out_json()["data"];
  EXPECT_EQ(data.dump(), Json({{"reference", "acme/tool"},
                               {"versions", versions["versions"]},
                               {"dist_tags", {{"latest", "1.0.0"}}},
                               {"source", "3 commits ahead of v1.0.0"}})
                             .dump());
  EXPECT_EQ(codes(r.out_json()), std::vector<std::string>{"SOURCE_AHEAD_OF_RELEASE"});

  // A failing tags request leaves null; an answer without `versions` goes whole.
  reg.on("GET", "/api/packages/solo/versions", Reply::json(200, Json::array({"1.0.0"})));
  // The versions answer for solo is a bare array, so it becomes data.versions whole; the 500 on
  // dist-tags still exits 0, with dist_tags null and no source key.
  reg.on("GET", "/api/packages/solo/dist-tags", Reply::json(500, {{"error", "x"}}));
  auto bare = pkg({"info", "solo"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out_json()["data"].dump(),
            Json({{"reference", "solo"}, {"versions", Json::array({"1.0.0"})}, {"dist_tags", nullptr}}).dump());

  // A refused versions request ends there, without asking for tags.
  reg.on("GET", "/api/packages/gone/versions", Reply::json(404, {{"code", "NOT_FOUND"}}));
  // A 404 on versions exits 1, and since the last request is the versions one, dist-tags was never
  // asked for.
  auto gone = pkg({"info", "gone"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(reg.requests().back().target, "/api/packages/gone/versions");
  EXPECT_TRUE(reg.unexpected().empty());
}

// A tags answer that is not an object has no `dist_tags`: null, the
// history printed as ever.
TEST_F(PkgViews, InfoTagsAnswerNotAnObjectGivesNull) {
  const Json versions = {{"versions", Json::array({{{"version", "1.0.0"}}})}};
  const Json tags = {{"dist_tags", {{"latest", "1.0.0"}}}};
  // None of these five answers is a tags object: an array wrapping a valid one, a string, a
  // number, non-JSON text and an empty body. Each must give dist_tags null and exit 0.
  for (const Reply& answer : {Reply::json(200, Json::array({tags})), Reply::json(200, "latest"), Reply::json(200, 3),
                              Reply::text(200, "<html>"), Reply::empty(200)}) {
    reg.reset();
    reg.on("GET", "/api/packages/acme/tool/versions", Reply::json(200, versions));
    reg.on("GET", "/api/packages/acme/tool/dist-tags", answer);
    auto r = pkg({"info", "acme/tool"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing the whole envelope also shows that none of these answers adds a hints key.
    EXPECT_EQ(r.out_json().dump(),
              Json({{"status", "ok"},
                    {"data", {{"reference", "acme/tool"}, {"versions", versions["versions"]}, {"dist_tags", nullptr}}}})
                  .dump())
        << answer.body;
    // Both routes must have been hit, so the null cannot come from skipping the tags request.
    EXPECT_TRUE(reg.not_hit().empty()) << answer.body;
  }
}

TEST_F(PkgViews, ChangelogViewAndSecretsTargets) {
  Json feed = {{"versions", Json::array({{{"version", "2.0.0"}, {"deprecated", "broken"}}})}};
  struct Case {
    Args args;
    std::string target;
    Json body;
    std::vector<std::string> codes;
  };
  std::vector<Case> cases = {
      {{"changelog", "o/s", "--limit", "5"}, "/api/packages/o/s/changelog?limit=5", feed, {"DEPRECATED_IN_RESULTS"}},
      {{"changelog", "o/s", "--since", "1.0.0", "--limit", "5"},
       "/api/packages/o/s/changelog?since=1.0.0&limit=5",
       Json::object(),
       {}},
      {{"changelog", "o/s@1.0"}, "/api/packages/o/s%401.0/changelog", Json::object(), {}},
      {{"view", "o/s"}, "/api/packages/o/s/manifest", {{"version", "1.0.0"}}, {}},
      {{"view", "o/s@latest"}, "/api/packages/o/s/manifest", {{"version", "1.0.0"}}, {}},
      {{"view", "o/s@1.2.0+b"}, "/api/packages/o/s/1.2.0%2Bb/manifest", {{"version", "1.2.0"}}, {}},
      {{"secrets-list", "o/my page"}, "/api/pages/o/my%20page/secrets", {{"secrets", Json::array({"K"})}}, {}},
  };
  for (const auto& c : cases) {
    reg.on("GET", c.target, Reply::json(200, c.body));
    auto r = pkg(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reg.requests().back().target, c.target);
    EXPECT_EQ(r.out_json()["data"], c.body);
    EXPECT_EQ(codes(r.out_json()), c.codes) << c.target;
  }
  // secrets-list on a 404 exits 1 with status error and the 404 in data.http_status.
  reg.on("GET", "/api/pages/o/x/secrets", Reply::json(404, {{"error", "no page"}}));
  auto missing = pkg({"secrets-list", "o/x"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err_json()["status"], "error");
  EXPECT_EQ(missing.err_json()["data"]["http_status"], 404);

  // Human mode: the data as pretty JSON on stdout, hints on stderr.
  reg.on("GET", "/api/packages/o/s/changelog", Reply::json(200, feed));
  // Without --json, stdout must parse to exactly the feed, and the hint code shows on stderr in
  // brackets.
  auto human = sb.run_here({"pkg", "changelog", "o/s"});
  ASSERT_EQ(human.status, 0) << human.err;
  EXPECT_EQ(Json::parse(human.out), feed);
  EXPECT_NE(human.err.find("[DEPRECATED_IN_RESULTS]"), std::string::npos) << human.err;
  EXPECT_TRUE(reg.unexpected().empty());
}

}  // namespace
