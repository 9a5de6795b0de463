// `--image` on issue create, issue comment and pr comment: the page is
// settled, the image uploaded as the part "file", then the body posted
// with the markdown embed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::Recorded;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

// The fixture's run() appends --json and passes dir.path() as the third argument to run_here. The
// cases write their image files under that directory and name them by relative paths.
struct Attach : testsupport::RegistryTest {
  testsupport::TempDir dir;
  testsupport::RunResult run(Args words) {
    words.push_back("--json");
    return sb.run_here(words, "", dir.path());
  }
};

// The part headers of a one-part form, and its content.
struct Part {
  // headers holds the raw header lines between the opening boundary line and the blank line,
  // joined by CRLF. content holds the bytes up to the closing delimiter.
  std::string headers;
  std::string content;
};
// This parses a multipart body that must have exactly one part. For boundary XYZ the delimiter is
// "--XYZ" (5 chars). Take the body "--XYZ\r\nH\r\n\r\nC\r\n--XYZ--\r\n" (24 bytes): head_end is 8
// and tail is 13. The size check gives 13+5+6=24, headers is substr(7,1)="H" and content is
// substr(12,1)="C".
Part only_part(const Recorded& req) {
  std::string ct = req.header("Content-Type");
  auto at = ct.find("boundary=");
  EXPECT_NE(at, std::string::npos) << ct;
  // The offset 9 skips "boundary=". This assumes the boundary is the last parameter and is
  // unquoted.
  std::string boundary = "--" + ct.substr(at + 9);
  const std::string& b = req.body;
  EXPECT_EQ(b.rfind(boundary + "\r\n", 0), 0u);
  auto head_end = b.find("\r\n\r\n");
  auto tail = b.find("\r\n" + boundary + "--\r\n", head_end);
  // The extra 6 covers the CRLF before the closing delimiter, its trailing "--" and the final
  // CRLF. So the closing delimiter must end the body.
  EXPECT_EQ(tail + boundary.size() + 6, b.size());
  // The next delimiter after the opening one must be the closing one. tail+2 skips that
  // delimiter's leading CRLF, so no second part can sit in between.
  EXPECT_EQ(b.find(boundary, boundary.size()), tail + 2) << "exactly one part";
  return Part{b.substr(boundary.size() + 2, head_end - boundary.size() - 2),
              b.substr(head_end + 4, tail - head_end - 4)};
}

// Content-Type comes from the extension, case-insensitively (.PNG gives image/png). svg and
// extensionless files send no Content-Type line. The alt text drops only the last extension
// ("a.tar.gif" gives "a.tar"). A non-empty body is kept as-is and then followed by a blank line,
// so "line\n" yields three newlines. An empty or whitespace-only body becomes just the embed.
TEST_F(Attach, IssueCreateUploadsThenPostsTheEmbed) {
  struct Case {
    std::string file;
    const char* content_type;  // "" for none
    Args body_args;
    std::string body;
  };
  const std::string url = "https://cdn.example/att/1.png";
  std::vector<Case> cases = {
      {"shot.PNG", "image/png", {"-b", "It broke"}, "It broke\n\n![shot](" + url + ")"},
      {"photo.jpeg", "image/jpeg", {"-b", "line\n"}, "line\n\n\n![photo](" + url + ")"},
      {"photo.jpg", "image/jpeg", {"-b", " \n\t"}, "![photo](" + url + ")"},
      {"anim.gif", "image/gif", {}, "![anim](" + url + ")"},
      {"pic.webp", "image/webp", {"-b", ""}, "![pic](" + url + ")"},
      {"diagram.svg", "", {"-b", "x"}, "x\n\n![diagram](" + url + ")"},
      {"noext", "", {}, "![noext](" + url + ")"},
      {"png", "", {}, "![png](" + url + ")"},  // the type is taken from the whole path "img/png"
      {"a.tar.gif", "image/gif", {}, "![a.tar](" + url + ")"},
  };
  for (auto& c : cases) {
    // The bytes include CR, LF, a NUL and a 0xff byte, so the content check proves the upload is
    // byte-exact. The two-argument string constructor keeps the NUL that a C-string would cut off.
    std::string bytes = "\x89PNG\r\n\x1a\n" + c.file + std::string("\0\xff", 2);
    dir.write("img/" + c.file, bytes);
    // reset clears the routes and the recorded requests, so requests() holds only this case's
    // upload and post.
    reg.reset();
    // The owner "my org" must be percent-encoded as my%20org in both the upload and the post
    // targets.
    reg.on("POST", "/api/pages/my%20org/b/attachments", Reply::json(201, {{"url", url}, {"id", "a1"}}));
    reg.on("POST", "/api/pages/my%20org/b/discussions", Reply::json(201, {{"discussion", {{"number", 1}}}}));
    Args args{"issue", "create", "my org/b", "--title", "T", "--image", "img/" + c.file};
    args.insert(args.end(), c.body_args.begin(), c.body_args.end());
    auto res = run(args);
    ASSERT_EQ(res.status, 0) << c.file << "\n" << res.err;
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/api/pages/my%20org/b/attachments");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
    Part part = only_part(reqs[0]);
    // The filename is the bare file name; the "img/" directory from the argument is not included.
    std::string expected = "Content-Disposition: form-data; name=\"file\"; filename=\"" + c.file + "\"";
    if (*c.content_type) expected += std::string("\r\nContent-Type: ") + c.content_type;
    EXPECT_EQ(part.headers, expected) << c.file;
    EXPECT_EQ(part.content, bytes) << c.file;
    // The post body has only title and body. The embed uses the url from the upload reply.
    EXPECT_EQ(reqs[1].body, Json({{"title", "T"}, {"body", c.body}}).dump()) << c.file;
    // An issue with a screenshot gets no nudge to add one.
    EXPECT_FALSE(res.out_json().contains("hints")) << res.out;
  }
}

// Every case must fail before the discussion post; only the attachments route is even registered.
// An unreadable path fails with the OS error text before any request. A 201 whose url is not a
// string, is null, or comes in a non-JSON body fails after the one upload. A 413 yields an error
// envelope with a size hint.
TEST_F(Attach, FailuresStopBeforeThePost) {
  dir.write("shot.png", "PNG");
  struct Case {
    Args args;
    Reply upload;
    int status;
    // The request count expected per case: 0 when the file cannot be read, 1 when the upload was
    // sent.
    std::string error;  // the error value, or "" for an error envelope of the upload
    std::size_t requests;
  };
  std::vector<Case> cases = {
      {{"--image", "missing.png"},
       Reply::json(201, {{"url", "u"}}),
       1,
       "reading image missing.png: No such file or directory (os error 2)",
       0},
      {{"--image", "."}, Reply::json(201, {{"url", "u"}}), 1, "reading image .: Is a directory (os error 21)", 0},
      {{"--image", "shot.png"},
       Reply::json(201, {{"url", 5}}),
       1,
       "attachment upload succeeded but returned no url",
       1},
      {{"--image", "shot.png"},
       Reply::json(201, {{"url", nullptr}}),
       1,
       "attachment upload succeeded but returned no url",
       1},
      {{"--image", "shot.png"}, Reply::text(201, "ok"), 1, "attachment upload succeeded but returned no url", 1},
      {{"--image", "shot.png"}, Reply::json(413, {{"error", "too big"}}), 1, "", 1},
  };
  for (auto& c : cases) {
    reg.reset();
    reg.on("POST", "/api/pages/a/b/attachments", c.upload);
    Args args{"issue", "create", "a/b", "--title", "T"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = run(args);
    EXPECT_EQ(res.status, c.status) << c.error;
    EXPECT_EQ(reg.requests().size(), c.requests) << c.error;
    Json env = res.err_json();
    // A non-empty error ends the case here. Only the 413 case reaches the checks below.
    if (!c.error.empty()) {
      EXPECT_EQ(env["data"]["error"], c.error);
      continue;
    }
    EXPECT_EQ(env["data"]["http_status"], 413);
    ASSERT_TRUE(env.contains("hints"));
    EXPECT_EQ(env["hints"][0]["code"], "PAYLOAD_TOO_LARGE");
    EXPECT_EQ(env["hints"][0]["action"], "image attachments cap at 10 MB; shrink or re-encode the file");
  }
}

// Without --page, an issue comment first fetches /api/discussions/<id> and a PR comment fetches
// /api/prs/<n>, and the owner and slug are taken from the view's "page" object. --page skips that
// fetch. The id "d/1" is sent encoded as d%2F1. A page with no slug, or one given as a string, is
// refused. A missing image is reported after the view but before any upload.
TEST_F(Attach, CommentsFindTheirPageFromTheViewUnlessGiven) {
  dir.write("shot.png", "PNG");
  const Json page = {{"page", {{"owner", "o w"}, {"slug", "s"}}}};
  struct Case {
    Args args;
    Json view;  // null: no view request expected
    const char* view_target;
    const char* upload_target;
    const char* post_target;
    std::string error;
  };
  std::vector<Case> cases = {
      {{"issue", "comment", "d/1", "-b", "see", "--image", "shot.png"},
       page,
       "/api/discussions/d%2F1",
       "/api/pages/o%20w/s/attachments",
       "/api/discussions/d%2F1/replies",
       ""},
      {{"issue", "comment", "d1", "-b", "see", "--image", "shot.png", "--page", "a/b"},
       nullptr,
       "",
       "/api/pages/a/b/attachments",
       "/api/discussions/d1/replies",
       ""},
      {{"pr", "comment", "12", "-b", "see", "--image", "shot.png"},
       page,
       "/api/prs/12",
       "/api/pages/o%20w/s/attachments",
       "/api/prs/12/comments",
       ""},
      {{"pr", "comment", "12", "-b", "see", "--image", "shot.png", "--page", "a/b"},
       nullptr,
       "",
       "/api/pages/a/b/attachments",
       "/api/prs/12/comments",
       ""},
      {{"issue", "comment", "d1", "-b", "see", "--image", "shot.png"},
       {{"page", {{"owner", "o"}}}},
       "/api/discussions/d1",
       "",
       "",
       "--image needs the page for this discussion: pass --page <owner>/<slug> (its view does not expose the page)"},
      {{"pr", "comment", "12", "-b", "see", "--image", "shot.png"},
       {{"page", "o/s"}},
       "/api/prs/12",
       "",
       "",
       "--image needs the page for this PR: pass --page <owner>/<slug> (its view does not expose the page)"},
      {{"pr", "comment", "12", "-b", "see", "--image", "gone.png"},
       page,
       "/api/prs/12",
       "",
       "",
       "reading image gone.png: No such file or directory (os error 2)"},
  };
  for (auto& c : cases) {
    reg.reset();
    // Routes are registered only for requests the case expects. An empty C-string target means
    // that request must not happen.
    if (!c.view.is_null()) reg.on("GET", c.view_target, Reply::json(200, c.view));
    if (*c.upload_target) reg.on("POST", c.upload_target, Reply::json(201, {{"url", "U"}}));
    if (*c.post_target) reg.on("POST", c.post_target, Reply::json(201, {{"id", "r1"}}));
    auto res = run(c.args);
    auto reqs = reg.requests();
    // Every error case must stop after exactly one request, the view GET. Page resolution and the
    // file read both fail before any upload.
    if (!c.error.empty()) {
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.err_json()["data"]["error"], c.error);
      ASSERT_EQ(reqs.size(), 1u) << c.error;  // the view only
      EXPECT_EQ(reqs[0].method, "GET");
      continue;
    }
    ASSERT_EQ(res.status, 0) << res.err;
    std::vector<std::string> targets;
    for (const auto& q : reqs) targets.push_back(q.target);
    std::vector<std::string> expected;
    // The requests must come in order: the view (when one is expected), then the upload, then the
    // reply post.
    if (!c.view.is_null()) expected.push_back(c.view_target);
    expected.push_back(c.upload_target);
    expected.push_back(c.post_target);
    EXPECT_EQ(targets, expected);
    // The posted body is the given text, a blank line, then the embed with alt text "shot" and the
    // uploaded url "U".
    EXPECT_EQ(reqs.back().body, R"x({"body":"see\n\n![shot](U)"})x");
    EXPECT_EQ(res.out_json()["data"], Json({{"id", "r1"}}));
  }

  // A refused view ends with its own error envelope; nothing is uploaded.
  reg.reset();
  // A 403 on the view yields that status in the error envelope, and the upload is never attempted.
  reg.on("GET", "/api/prs/12", Reply::json(403, {{"error", "private"}}));
  auto res = run({"pr", "comment", "12", "-b", "x", "--image", "shot.png"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["http_status"], 403);
  EXPECT_EQ(reg.requests().size(), 1u);
}

}  // namespace
