// `page hero`: show, clear, billboard and static modes, and the refusal of
// a local path given as --image.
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

struct PageHero : testsupport::RegistryTest {};

// Builds the argument list as "page hero", then the caller's arguments in order, then "--json"
// last, so every run here can be parsed as a JSON envelope. For example, hero({"demo"}) gives
// {"page", "hero", "demo", "--json"}.
Args hero(Args rest) {
  Args args{"page", "hero"};
  args.insert(args.end(), rest.begin(), rest.end());
  args.push_back("--json");
  return args;
}

// Each row is appended to the shared prefix `page hero "a/my page"` and must send exactly one POST
// with that exact body and print the shared ok envelope. --clear wins over every other flag and
// sends only {"path":null}. An --image holding a repository path sends {"path":...} and drops
// --accent. Otherwise the billboard body always carries headline, subhead and screenshot, null
// when not given, with accent added only when passed. An empty --headline is sent as "" rather
// than null.
TEST_F(PageHero, SetBodiesByMode) {
  // The space in the slug is percent-encoded as %20, while the slash between owner and slug stays
  // a path separator.
  const char* route = "/api/pages/a/my%20page/hero";
  run_cases(reg, sb,
            {.before = {"page", "hero", "a/my page"},
             .out = Json({{"status", "ok"}, {"data", {{"ok", true}}}}),
             .cwd = sb.root()},
            {
                {{"--clear"}, "POST", route, R"({"path":null})"},
                {{"--clear", "--headline", "Hi", "--image", "docs/x.png", "--accent", "red"},
                 "POST",
                 route,
                 R"({"path":null})"},
                {{"--subhead", "Sub"}, "POST", route, R"({"headline":null,"subhead":"Sub","screenshot":null})"},
                {{"--headline", "Hi", "--accent", "#fff"},
                 "POST",
                 route,
                 R"({"headline":"Hi","subhead":null,"screenshot":null,"accent":"#fff"})"},
                // A billboard ignores --image: neither pushed nor sent.
                {{"--headline", "Hi", "--image", "docs/hero.png"},
                 "POST",
                 route,
                 R"({"headline":"Hi","subhead":null,"screenshot":null})"},
                // Paths that name no local file are repository paths already.
                {{"--screenshot", "shots/a.PNG"},
                 "POST",
                 route,
                 R"({"headline":null,"subhead":null,"screenshot":"shots/a.PNG"})"},
                {{"--screenshot", "/abs/shot.png"},
                 "POST",
                 route,
                 R"({"headline":null,"subhead":null,"screenshot":"/abs/shot.png"})"},
                {{"--image", "docs/hero.png", "--accent", "red"}, "POST", route, R"({"path":"docs/hero.png"})"},
                {{"--headline", ""}, "POST", route, R"({"headline":"","subhead":null,"screenshot":null})"},
            });
  // A second table, with no reference in the prefix, covers a 403 from the hero route on --clear,
  // which the command must reject instead of printing ok.
  run_cases(reg, sb, {.before = {"page", "hero"}},
            {VerbCase{{"a/b", "--clear"}, "POST", "/api/pages/a/b/hero"}.rejected(
                Reply::json(403, {{"error", "not yours"}}))});
}

// With no setter flag the command only reads: one GET on the hero route. A 200 prints the server's
// data as ok. A 404, whether its body is empty or an error without a code, becomes an
// "unavailable" envelope carrying the ENDPOINT_NOT_YET_AVAILABLE hint. A 500 or a 405 exits with
// status 1.
TEST_F(PageHero, ShowEndings) {
  const std::string message = "the hero meta/freshness endpoint (GET /api/pages/:owner/:slug/hero) is not live yet";
  const std::string action = "set a hero with --headline/--subhead/--screenshot (or --clear); the freshness check "
                             "lights up when the endpoint ships";
  // The endpoint echoed in the data is the encoded route, not the reference as it was typed.
  Json not_live = {
      {"status", "unavailable"},
      {"data", {{"endpoint", "/api/pages/o/a%2Fb/hero"}}},
      {"hints",
       {{{"level", "warn"}, {"code", "ENDPOINT_NOT_YET_AVAILABLE"}, {"message", message}, {"action", action}}}}};
  const Json shown = {{"status", "ok"}, {"data", {{"headline", "x"}}}};
  // "o/a/b" splits at its first slash into owner "o" and slug "a/b"; the slug's own slash is
  // encoded as %2F, so the slug fills a single path segment.
  const char* route = "/api/pages/o/a%2Fb/hero";
  run_cases(
      reg, sb, {.before = {"page", "hero", "o/a/b"}, .quiet = true},
      {
          VerbCase{{}, "GET", route}.answers(Reply::json(200, {{"headline", "x"}})).prints(shown),
          // --accent alone sets nothing.
          VerbCase{{"--accent", "red"}, "GET", route}.answers(Reply::json(200, {{"headline", "x"}})).prints(shown),
          VerbCase{{}, "GET", route}.answers(Reply::empty(404)).prints(not_live),
          VerbCase{{}, "GET", route}.answers(Reply::json(404, {{"error", "gone"}})).prints(not_live),
          VerbCase{{}, "GET", route}.answers(Reply::json(500, {{"error", "boom"}})).exits(1),
          VerbCase{{}, "GET", route}.answers(Reply::json(405, {{"error", "no"}})).exits(1),
      });
}

// A 404 whose body carries a "code" is not treated as an undeployed endpoint. The run still exits
// 0 with status "unavailable", writes nothing to stderr, echoes the reference with a null hero,
// and includes a hint bearing the server's code.
TEST_F(PageHero, ShowCodedNotFoundIsUnavailableWithTheMappedHints) {
  Json body = {{"error", "this page has no hero"}, {"code", "NO_HERO"}};
  reg.on("GET", "/api/pages/demo/hero", Reply::json(404, body));
  auto r = sb.run_here(hero({"demo"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Json env = r.out_json();
  EXPECT_EQ(env["status"], "unavailable");
  EXPECT_EQ(env["data"], Json({{"reference", "demo"}, {"hero", nullptr}}));
  ASSERT_TRUE(env.contains("hints")) << env.dump();
  // The loop ORs over all hints, so the check passes wherever NO_HERO sits among them and whatever
  // other hints come with it.
  bool no_hero = false;
  for (const auto& h : env["hints"]) no_hero |= h["code"] == "NO_HERO";
  EXPECT_TRUE(no_hero) << env.dump();
}

// A --screenshot or --image that names an existing file under the working folder is first uploaded
// as a multipart POST to the files route, and the hero POST then refers to the uploaded repository
// path. In every case here that path is screenshots/hero plus the lower-cased extension of the
// file name, falling back to png. So shot.PNG gives hero.png, docs/hero.JPG gives hero.jpg, and
// img.v2/shot, whose only dot is in the folder name, gives hero.png.
TEST_F(PageHero, LocalAssetIsPushedThenReferenced) {
  struct Case {
    Args args;
    const char* local;  // written below the working folder
    std::string repo_path;
    std::string hero_body;
  };
  std::vector<Case> cases = {
      {{"--screenshot", "shot.PNG", "--accent", "red"},
       "shot.PNG",
       "screenshots/hero.png",
       R"({"headline":null,"subhead":null,"screenshot":"screenshots/hero.png","accent":"red"})"},
      // The extension comes from the file name, not from "./".
      {{"--headline", "H", "--screenshot", "./shot"},
       "shot",
       "screenshots/hero.png",
       R"({"headline":"H","subhead":null,"screenshot":"screenshots/hero.png"})"},
      {{"--screenshot", "img.v2/shot"},
       "img.v2/shot",
       "screenshots/hero.png",
       R"({"headline":null,"subhead":null,"screenshot":"screenshots/hero.png"})"},
      {{"--image", "docs/hero.JPG"}, "docs/hero.JPG", "screenshots/hero.jpg", R"({"path":"screenshots/hero.jpg"})"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh working folder, so a file written for one case cannot be found by the
    // next.
    testsupport::TempDir work;
    work.write(c.local, "PNG\r\n--bytes\x01");
    // The registry is reset before each case so that the two-request count below concerns this
    // case alone.
    reg.reset();
    reg.on("POST", "/api/pages/a/b%20c/files", Reply::json(201, {{"commit", "abc"}}));
    reg.on("POST", "/api/pages/a/b%20c/hero", Reply::json(200, {{"ok", true}}));
    Args args{"a/b c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The empty string is the standard input. The temporary folder becomes the working directory,
    // and the relative paths in the arguments resolve against it.
    auto r = sb.run_here(hero(args), "", work.path());
    ASSERT_EQ(r.status, 0) << c.local << "\n" << r.err;
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // rfind(prefix, 0) == 0 is a starts-with test, because the boundary value after the prefix
    // varies.
    EXPECT_EQ(reqs[0].header("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    const std::string& form = reqs[0].body;
    // The form must hold a message part reading "Set hero asset" and a files part whose filename
    // is the repository path rather than the local name. Its body must be the file's bytes
    // unchanged, CR LF and the 0x01 byte included.
    auto message = form.find("Content-Disposition: form-data; name=\"message\"\r\n\r\nSet hero asset\r\n");
    auto file = form.find("Content-Disposition: form-data; name=\"files\"; filename=\"" + c.repo_path +
                          "\"\r\n\r\nPNG\r\n--bytes\x01\r\n");
    EXPECT_NE(message, std::string::npos) << form;
    EXPECT_NE(file, std::string::npos) << form;
    EXPECT_LT(message, file);
    // The second request is the hero POST, with the local path replaced by the repository path.
    EXPECT_EQ(reqs[1].body, c.hero_body);
    EXPECT_EQ(r.out_json(), Json({{"status", "ok"}, {"data", {{"ok", true}}}}));
  }
}

// When the upload fails, the run exits 1 with empty stdout and the error in the stderr envelope,
// and the hero POST is never sent, so only one request is recorded. The server's "error" is
// appended after the status only when it is a string; a nested object or a plain-text body leaves
// nothing after the colon.
TEST_F(PageHero, RefusedOrUnreadableAssetSetsNoHero) {
  struct Case {
    Reply upload;
    std::string error;
  };
  std::vector<Case> cases = {
      {Reply::json(413, {{"error", "too large"}}), "auto-push of shot.png failed (HTTP 413): too large"},
      {Reply::json(500, {{"error", {{"nested", 1}}}}), "auto-push of shot.png failed (HTTP 500): "},
      {Reply::text(502, "bad gateway"), "auto-push of shot.png failed (HTTP 502): "},
  };
  for (const auto& c : cases) {
    testsupport::TempDir work;
    work.write("shot.png", "x");
    reg.reset();
    reg.on("POST", "/api/pages/a/b/files", c.upload);
    auto r = sb.run_here(hero({"a/b", "--screenshot", "shot.png"}), "", work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["data"]["error"], c.error);
    EXPECT_EQ(reg.requests().size(), 1u);
  }

  // A folder is an existing entry that cannot be read as a file.
  testsupport::TempDir work;
  // Writing a file inside "shots" creates the folder. Passing the folder itself as --image then
  // fails while reading it, with the operating system's message, before any request.
  work.write("shots/a.png", "x");
  reg.reset();
  auto r = sb.run_here(hero({"a/b", "--image", "shots"}), "", work.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "Is a directory (os error 21)");
  EXPECT_TRUE(reg.requests().empty());
}

// An absolute --image is refused locally whatever accompanies it, even --clear, which otherwise
// wins. The envelope echoes the refused path and carries a single error hint whose cmd pushes the
// file first and then references it. "/nope" shows that the refusal does not depend on the file
// existing.
TEST_F(PageHero, AbsoluteImageIsRefusedBeforeAnything) {
  for (Args extra : {Args{"--image", "/tmp/x.png"}, Args{"--clear", "--image", "/tmp/x.png"},
                     Args{"--headline", "H", "--image", "/nope"}}) {
    Args args{"a/b"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = sb.run_here(hero(args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    Json env = r.err_json();
    EXPECT_EQ(env,
              Json({{"status", "error"},
                    {"data", {{"image", extra.back()}}},
                    {"hints",
                     {{{"level", "error"},
                       {"code", "IMAGE_IS_LOCAL_PATH"},
                       {"message", "--image takes a page-repo path (e.g. docs/hero.png), not a local filesystem path"},
                       {"action", "push the file into the page repo first, then reference it by its repo path"},
                       {"cmd", "vorn-wiki repo push a/b --files <local-file> -m \"new hero\" && vorn-wiki page "
                               "hero a/b --image <repo-path>"}}}}}));
  }
  // No reset happens inside the loop, so this one check covers all three runs.
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
