// `release` verbs that send one request: routes, encodings, bodies, local
// refusals before any request, and the "unavailable" rules of edit and
// delete-asset.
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

// Prepends "release", appends --json and runs from the sandbox root, so the verbs are checked
// without a project directory.
struct ReleaseVerbs : testsupport::RegistryTest {
  testsupport::RunResult release(Args args) {
    args.insert(args.begin(), "release");
    args.push_back("--json");
    return sb.run_here(args, "", sb.root());
  }
};

TEST_F(ReleaseVerbs, RoutesAndBodies) {
  // A body goes out as JSON; "" means none was sent.
  auto headers = [](const VerbCase& c, const testsupport::Exchange& x) {
    if (!c.body->empty()) {
      EXPECT_EQ(x.requests[0].header("content-type"), "application/json");
    }
    EXPECT_EQ(x.requests[0].header("authorization"), "Bearer tok");
  };
  // Each row gives args, method, route and exact body. Path parts are percent-encoded: '+' as %2B,
  // a space as %20, UTF-8 bytes per byte, and ".." as %2E%2E. Body keys follow a fixed order
  // whatever the flag order, " T " stays untrimmed, and an empty changelog is still sent.
  // Platforms are normalized ("Linux", "win32", " Darwin "), and --from defaults to any. --force
  // adds ?force=true; the bare slug "tool" is accepted on the /api/pages routes.
  run_cases(
      reg, sb,
      {.before = {"release"},
       .out = Json({{"status", "ok"}, {"data", {{"ok", true}}}}),
       .cwd = sb.root(),
       .check = headers},
      {
          {{"create", "alice/tool", "1.2.0"}, "POST", "/api/pages/alice/tool/releases", R"({"version":"1.2.0"})"},
          {{"create", "tool", "1.2.0", "--binary-path", "bin/x", "--changelog", "", "--title", " T "},
           "POST",
           "/api/pages/tool/releases",
           R"({"version":"1.2.0","title":" T ","changelog":"","binary_path":"bin/x"})"},
          {{"list", "tool"}, "GET", "/api/pages/tool/releases", ""},
          {{"list", "my org/caf\xC3\xA9"}, "GET", "/api/pages/my%20org/caf%C3%A9/releases", ""},
          {{"view", "tool", "1.0.0+build.5"}, "GET", "/api/pages/tool/releases/1.0.0%2Bbuild.5", ""},
          {{"view", "alice/tool", ".."}, "GET", "/api/pages/alice/tool/releases/%2E%2E", ""},
          {{"assets", "alice/tool", "1.0.0+build.5"}, "GET", "/api/packages/alice/tool/1.0.0%2Bbuild.5/assets", ""},
          {{"notes", "alice/tool", "1 0", "-m", "fixed it"},
           "PUT",
           "/api/packages/alice/tool/1%200/notes",
           R"({"notes":"fixed it"})"},
          {{"notes", "alice/tool", "1.0.0", "--message", ""},
           "PUT",
           "/api/packages/alice/tool/1.0.0/notes",
           R"({"notes":""})"},
          {{"platform", "alice/tool", "1.0.0", "Linux"},
           "PUT",
           "/api/packages/alice/tool/1.0.0/platform",
           R"({"platform":"linux","from":"any"})"},
          {{"platform", "alice/tool", "1.0.0", "win32", "--from", " Darwin "},
           "PUT",
           "/api/packages/alice/tool/1.0.0/platform",
           R"({"platform":"windows","from":"macos"})"},
          {{"edit", "tool", "1.0.0", "--changelog", "c", "--title", "t"},
           "PATCH",
           "/api/pages/tool/releases/1.0.0",
           R"({"title":"t","changelog":"c"})"},
          {{"delete-asset", "alice/tool", "1.0.0", "my app.zip"},
           "DELETE",
           "/api/packages/alice/tool/1.0.0/assets/my%20app.zip",
           ""},
          {{"delete", "alice/tool", "1.0.0+b", "--confirm"},
           "DELETE",
           "/api/packages/alice/tool/releases/1.0.0%2Bb",
           ""},
          {{"delete", "alice/tool", "1.0.0", "--force", "--confirm"},
           "DELETE",
           "/api/packages/alice/tool/releases/1.0.0?force=true",
           ""},
      });
}

TEST_F(ReleaseVerbs, LocalRefusalsSendNothing) {
  // Builds the refusal text for a bare slug, which ends with the search command for that slug.
  auto owner_msg = [](const std::string& word, const std::string& slug) {
    return "`release " + word + "` needs an owner-qualified reference (<owner>/<slug>), got the bare slug '" + slug +
           "'. Bare slugs misparse on the release routes and come back as a confusing \"not found\". Find the "
           "owner with: vorn-wiki discover search -q " +
           slug;
  };
  const std::string refuse_delete =
      "refusing to delete release 1.0.0: this unpublishes the whole version (every platform's tarball + assets + "
      "tag) and re-points 'latest'. Re-run with --confirm.";
  testsupport::TempDir files;
  // Byte 0xE9 on its own is not valid UTF-8, so reading this file must fail.
  auto latin1 = files.write("latin1.md", "caf\xE9\n");
  // Every case must exit with the given message and send nothing. Package-route verbs refuse a
  // bare slug, and `verify` reports itself as "download". A delete without --confirm is refused
  // before the owner check, and --force does not stand in for --confirm. With --file, a read error
  // is reported even when -m is also given. The arch-bearing "linux-x64" is refused by `platform`,
  // and an unknown --from value is refused.
  run_cases(reg, sb, {.before = {"release"}, .cwd = sb.root()},
            {
                VerbCase{{"assets", "tool", "1.0.0"}}.refuses(owner_msg("assets", "tool")),
                VerbCase{{"upload", "tool", "1.0.0", "x"}}.refuses(owner_msg("upload", "tool")),
                VerbCase{{"notes", "tool", "1.0.0", "-m", "x"}}.refuses(owner_msg("notes", "tool")),
                VerbCase{{"platform", "tool", "1.0.0", "linux"}}.refuses(owner_msg("platform", "tool")),
                VerbCase{{"delete-asset", "tool", "1.0.0", "f"}}.refuses(owner_msg("delete-asset", "tool")),
                VerbCase{{"delete", "tool", "1.0.0", "--confirm"}}.refuses(owner_msg("delete", "tool")),
                VerbCase{{"download", "tool", "1.0.0"}}.refuses(owner_msg("download", "tool")),
                VerbCase{{"verify", "tool", "1.0.0"}}.refuses(owner_msg("download", "tool")),
                // The refusal comes before the owner test.
                VerbCase{{"delete", "tool", "1.0.0"}}.refuses(refuse_delete),
                VerbCase{{"delete", "alice/tool", "1.0.0", "--force"}}.refuses(refuse_delete),
                VerbCase{{"notes", "tool", "1.0.0"}}.refuses("provide --message \"...\" or --file notes.md"),
                VerbCase{{"notes", "alice/tool", "1.0.0", "--file", "missing.md", "-m", "x"}}.refuses(
                    "reading missing.md: No such file or directory (os error 2)"),
                VerbCase{{"notes", "alice/tool", "1.0.0", "--file", latin1.string()}}.refuses(
                    "reading " + latin1.string() + ": stream did not contain valid UTF-8"),
                VerbCase{{"platform", "alice/tool", "1.0.0", "linux-x64"}}.refuses(
                    "'linux-x64' names an arch (x64) but this flag sets only the platform axis: pass --platform linux "
                    "and set "
                    "the arch separately"),
                VerbCase{{"platform", "alice/tool", "1.0.0", "linux", "--from", "beos"}}.refuses(
                    "invalid platform 'beos': use any | windows | macos | linux"),
                VerbCase{{"edit", "tool", "1.0.0"}}.refuses(
                    "nothing to edit: pass --title and/or --changelog/--changelog-file"),
                // The system's text alone, without the path.
                VerbCase{{"edit", "tool", "1.0.0", "--title", "t", "--changelog-file", "missing.md"}}.refuses(
                    "No such file or directory (os error 2)"),
            });
}

TEST_F(ReleaseVerbs, NotesAndChangelogFromFiles) {
  testsupport::TempDir files;
  auto notes = files.write("notes.md", "# 1.0.0\n\n* caf\xC3\xA9\n");
  auto empty = files.write("empty.md", "");
  reg.on("PUT", "/api/packages/alice/tool/1.0.0/notes", Reply::json(200, {{"ok", true}}));
  reg.on("PATCH", "/api/pages/alice/tool/releases/1.0.0", Reply::json(200, {{"ok", true}}));

  // --file takes precedence over -m, and its bytes are sent as they are, including the UTF-8.
  ASSERT_EQ(release({"notes", "alice/tool", "1.0.0", "-m", "ignored", "--file", notes.string()}).status, 0);
  EXPECT_EQ(reg.requests().back().json(), Json({{"notes", "# 1.0.0\n\n* caf\xC3\xA9\n"}}));

  // --changelog-file takes precedence over --changelog. The body is compared as an exact string,
  // so no title key may appear.
  ASSERT_EQ(
      release({"edit", "alice/tool", "1.0.0", "--changelog", "ignored", "--changelog-file", notes.string()}).status, 0);
  EXPECT_EQ(reg.requests().back().body, Json({{"changelog", "# 1.0.0\n\n* caf\xC3\xA9\n"}}).dump());

  // An empty file still counts as a changelog.
  ASSERT_EQ(release({"edit", "alice/tool", "1.0.0", "--changelog-file", empty.string()}).status, 0);
  EXPECT_EQ(reg.requests().back().body, R"({"changelog":""})");
}

// A PATCH is reported "unavailable" only for a 404 or 405 whose body has no "code". A delete-asset
// is reported so for any 405, and for a 404 only when it is uncoded. Every other reply exits with
// 1.
TEST_F(ReleaseVerbs, EditAndDeleteAssetUnavailableRules) {
  const Json edit_hint = {
      {"level", "warn"},
      {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
      {"message",
       "general release-edit (PATCH /api/pages/:owner/:slug/releases/:version) is not live on this registry yet"},
      {"action", "edit the changelog with `release notes` or re-tag platform with `release platform`"},
      {"cmd", "vorn-wiki release notes alice/tool 1.0.0 -m \"...\""}};
  const Json delete_hint = {
      {"level", "warn"},
      {"code", "ENDPOINT_NOT_YET_AVAILABLE"},
      {"message", "deleting a single release asset has no server endpoint yet"},
      {"action", "re-upload the version's assets, or remove the whole release, until DELETE .../assets/:file ships"}};
  const Json coded = {{"error", "nope"}, {"code", "NOT_FOUND"}};
  const Json uncoded = {{"error", "nope"}};
  const Json edit_data = {{"reference", "alice/tool"}, {"version", "1.0.0"}};
  const Json delete_data = {{"reference", "alice/tool"}, {"version", "1.0.0"}, {"filename", "a b"}};
  // Each lambda builds one case with its canned reply. An unavailable case must print the
  // envelope, where data echoes the reference, the version and, for delete, the unencoded filename
  // "a b", with one hint; otherwise it must exit with 1.
  auto edit = [&](int status, const Json& body, bool unavailable) {
    VerbCase c{{"edit", "alice/tool", "1.0.0", "--title", "t"}, "PATCH", "/api/pages/alice/tool/releases/1.0.0"};
    c.answers(Reply::json(status, body));
    if (unavailable) return c.prints({{"status", "unavailable"}, {"data", edit_data}, {"hints", {edit_hint}}});
    return c.exits(1);
  };
  auto del = [&](int status, const Json& body, bool unavailable) {
    VerbCase c{{"delete-asset", "alice/tool", "1.0.0", "a b"}, "DELETE", "/api/packages/alice/tool/1.0.0/assets/a%20b"};
    c.answers(Reply::json(status, body));
    if (unavailable) return c.prints({{"status", "unavailable"}, {"data", delete_data}, {"hints", {delete_hint}}});
    return c.exits(1);
  };
  run_cases(reg, sb, {.before = {"release"}, .cwd = sb.root()},
            {
                edit(404, uncoded, true),
                edit(405, uncoded, true),
                edit(405, coded, false),
                edit(404, coded, false),
                edit(500, uncoded, false),
                del(405, coded, true),
                del(405, uncoded, true),
                del(404, uncoded, true),
                del(404, coded, false),
                del(403, uncoded, false),
            });
}

TEST_F(ReleaseVerbs, ParserRejections) {
  // Each of these must be rejected by the argument parser with exit code 2: a missing or extra
  // positional, a repeated -m, an empty --changelog-file in either spelling, --confirm given a
  // value or given twice, an unknown flag or subcommand, and --out on verify.
  std::vector<Args> cases = {
      {"list", "alice/tool", "1.0.0"},
      {"view", "alice/tool"},
      {"upload", "alice/tool", "1.2.0"},
      {"verify", "alice/tool", "1.2.0", "--out", "dist"},
      {"notes", "alice/tool", "1.2.0", "-m", "a", "-m", "b"},
      {"edit", "alice/tool", "1.2.0", "--changelog-file", ""},
      {"edit", "alice/tool", "1.2.0", "--changelog-file="},
      {"delete", "alice/tool", "1.2.0", "--confirm=yes"},
      {"delete", "alice/tool", "1.2.0", "--confirm", "--confirm"},
      {"platform", "alice/tool", "1.2.0"},
      {"platform", "alice/tool", "1.2.0", "linux", "extra"},
      {"delete-asset", "alice/tool", "1.2.0"},
      {"create", "alice/tool", "1.2.0", "--bogus"},
      {"publish", "alice/tool"},
  };
  for (const auto& c : cases) {
    auto r = release(c);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c) << r.err;
  }
  // Parser rejections happen before any request, so the fake registry must have recorded none.
  EXPECT_TRUE(reg.requests().empty());

  // Each subcommand's own help opens with its about text.
  std::vector<std::pair<const char*, const char*>> abouts = {
      {"create", "Create a release for a page"},
      {"upload", "Upload per-platform downloadable asset(s)"},
      {"download", "Download release asset(s)"},
      {"list", "List releases"},
      {"view", "View a release"},
      {"assets", "List a version's downloadable assets"},
      {"notes", "Set release notes / changelog"},
      {"platform", "Re-tag an asset's platform"},
      {"verify", "Verify a version's assets against their published sha256"},
      {"edit", "Edit a release's title/changelog"},
      {"delete-asset", "Delete a single asset (server endpoint pending)"},
      {"delete", "Delete a whole release: every platform's tarball + assets + tag (requires --confirm)"},
  };
  // Help for each subcommand exits with 0, and its first stdout line must equal the about text
  // exactly.
  for (const auto& [word, about] : abouts) {
    auto help = sb.run_here({"release", word, "--help"});
    EXPECT_EQ(help.status, 0) << word;
    EXPECT_EQ(help.out.substr(0, help.out.find('\n')), about) << word;
  }
}

}  // namespace
