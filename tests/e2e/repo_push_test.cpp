// `repo push` / `repo commit`: where the reference comes from, which files
// a folder walk collects and under which names, and the multipart body
// (part order, names, escaped file names, no content types).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::Recorded;
using testsupport::Reply;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Every push and commit in these tests posts here; each test registers a reply on it, and
// `reg.reset()` drops both the reply and the recorded requests.
const std::string k_files_route = "/api/pages/alice/tool/files";

// One part of a recorded multipart body, kept as raw bytes so NULs and CRLFs in file content
// survive the split.
struct SentPart {
  std::string head;  // the header lines as sent
  std::string content;
};

// Splits the multipart body the fake recorded at its boundary.
std::vector<SentPart> sent_parts(const Recorded& req) {
  // The EXPECT only records a failure; parsing still goes on with whatever follows "boundary=".
  std::string ct = req.header("content-type");
  EXPECT_EQ(ct.rfind("multipart/form-data; boundary=", 0), 0u) << ct;
  // 9 is the length of "boundary="; each delimiter line in the body is "--" followed by the
  // boundary.
  std::string delim = "--" + ct.substr(ct.find("boundary=") + 9);
  std::vector<SentPart> out;
  std::size_t pos = req.body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    // A delimiter followed directly by "--" is the closing one, so no part follows it.
    if (req.body.compare(pos, 2, "--") == 0) break;
    // Skips the CRLF that ends the delimiter line, so `pos` is at the first header line.
    pos += 2;
    auto head_end = req.body.find("\r\n\r\n", pos);
    // Searching for CRLF plus the delimiter, not a bare "--", keeps content like a.md's
    // "A\0\r\n--x" whole: its "\r\n--x" only ends a part if the boundary starts with "x".
    auto next = req.body.find("\r\n" + delim, head_end);
    out.push_back(SentPart{req.body.substr(pos, head_end - pos), req.body.substr(head_end + 4, next - head_end - 4)});
    // Leaves `pos` on the next delimiter, so the loop's own advance by `delim.size()` lands just
    // past it.
    pos = next + 2;
  }
  return out;
}

// (file name, content) of every "files" part, after checking the message part.
std::vector<std::pair<std::string, std::string>> files_of(const Recorded& req, const std::string& message) {
  // The parts come back in the order they were sent, so index 0 must be the message.
  auto parts = sent_parts(req);
  EXPECT_FALSE(parts.empty());
  // Nothing to index, and the caller then compares an empty list against its expected names.
  if (parts.empty()) return {};
  // The message part has exactly this header, with no filename and no content type.
  EXPECT_EQ(parts[0].head, "Content-Disposition: form-data; name=\"message\"");
  EXPECT_EQ(parts[0].content, message);
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string prefix = "Content-Disposition: form-data; name=\"files\"; filename=\"";
    // Every later part must be a "files" part; its header ends with the file name and a closing
    // quote.
    EXPECT_EQ(parts[i].head.rfind(prefix, 0), 0u) << parts[i].head;
    EXPECT_EQ(parts[i].head.find("Content-Type"), std::string::npos) << parts[i].head;
    // The name is returned as escaped on the wire, e.g. we"ird\name.txt arrives as
    // we\"ird\\name.txt.
    std::string name = parts[i].head.substr(prefix.size());
    name.pop_back();  // closing quote
    out.emplace_back(name, parts[i].content);
  }
  return out;
}

using Files = std::vector<std::pair<std::string, std::string>>;

struct RepoPush : testsupport::RegistryTest {
  testsupport::TempDir work;
  // Prepends "repo" and appends "--json", so each result is read as a JSON envelope; it runs in
  // `work` unless a folder is given.
  testsupport::RunResult run(Args args, std::optional<fs::path> cwd = std::nullopt) {
    args.insert(args.begin(), "repo");
    args.push_back("--json");
    return sb.run_here(args, "", cwd ? *cwd : work.path());
  }
};

TEST_F(RepoPush, FormCarriesMessageThenFilesWithEscapedNamesAndNoContentTypes) {
  work.write("a.md", std::string("A\0\r\n--x", 7));
  work.write("we\"ird\\name.txt", "W");
  work.write("docs/b.md", "B");
  reg.on("POST", k_files_route,
         Reply::json(201, {{"ok", true}, {"hints", {{{"code", "PUSHED"}, {"message", "done"}}}}}));
  // On Linux, "docs\..\a.md" is a single file name with backslashes in it, and no such file
  // exists.
  auto r = run({"push", "alice/tool", "--files", "./a.md", "we\"ird\\name.txt", "docs\\..\\a.md", "-m", "first"});
  // "docs\..\a.md" is not a path on Linux: it names nothing.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "file not found: docs\\..\\a.md");
  EXPECT_TRUE(reg.requests().empty());

  // A relative value turns "\\" into "/"; an absolute one keeps its last component as it is.
  r = run({"commit", "alice/tool", "--files", "./a.md", "we\"ird\\name.txt", "--files", "././docs/b.md", "a.md",
           (work.path() / "we\"ird\\name.txt").string(), "-m", "first"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The server's JSON body becomes `data` as it is, and its hints also appear in the envelope's
  // top-level `hints`.
  EXPECT_EQ(r.out_json()["data"], Json({{"ok", true}, {"hints", {{{"code", "PUSHED"}, {"message", "done"}}}}}));
  EXPECT_EQ(r.out_json()["hints"][0]["code"], "PUSHED");
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& req = reqs[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, k_files_route);
  // In order: "./a.md" sent as a.md; the relative quote-and-backslash name sent as we"ird/name.txt
  // with the quote escaped; "././docs/b.md" sent as docs/b.md; a.md sent again, duplicates kept;
  // and the absolute path sent as its last component with the backslash escaped.
  Files want = {{"a.md", std::string("A\0\r\n--x", 7)},
                {"we\\\"ird/name.txt", "W"},
                {"docs/b.md", "B"},
                {"a.md", std::string("A\0\r\n--x", 7)},
                {"we\\\"ird\\\\name.txt", "W"}};
  EXPECT_EQ(files_of(req, "first"), want);
}

TEST_F(RepoPush, TheReferenceComesFirstOrLastAndTheMessageDefaults) {
  work.write("a.md", "a");
  work.write("b.md", "b");
  work.write("c.md", "c");
  // The text is expected verbatim whenever no token is accepted as the page reference.
  const std::string no_ref =
      "no page reference. --files is variadic, so `repo push --files a b c <owner>/<slug>` lets --files swallow the "
      "reference. Put the reference FIRST (`repo push <owner>/<slug> --files a b c`), or leave an owner/slug token "
      "last.";
  struct Case {
    Args args;
    std::string error;    // "" when the push is sent
    std::string message;  // of the form, when sent
    std::vector<std::string> names;
  };
  // The first case puts the reference last, and its default message counts the files: 3 files give
  // "Update 3 file(s)". The second sends an empty message as given. The third has only the
  // reference, so nothing is left to push. "alice/my.tool" and "alice/tool/x" are not taken as
  // references. In the last case the reference comes first, so the second "alice/tool" is a file
  // path that does not exist.
  std::vector<Case> cases = {
      {{"push", "--files", "a.md", "b.md", "c.md", "alice/tool"}, "", "Update 3 file(s)", {"a.md", "b.md", "c.md"}},
      {{"push", "--files", "a.md", "--files", "alice/tool", "-m", ""}, "", "", {"a.md"}},
      {{"push", "--files", "alice/tool"}, "nothing to push (no files matched)", "", {}},
      {{"push", "--files", "a.md", "alice/my.tool"}, no_ref, "", {}},
      {{"push", "--files", "a.md", "alice/tool/x"}, no_ref, "", {}},
      {{"push", "alice/tool", "--files", "a.md", "alice/tool"}, "file not found: alice/tool", "", {}},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("POST", k_files_route, Reply::json(200, {{"ok", true}}));
    auto res = run(c.args);
    // Every refusal exits 1 before any request is sent.
    if (!c.error.empty()) {
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.err_json()["data"]["error"], c.error);
      EXPECT_TRUE(reg.requests().empty());
      continue;
    }
    ASSERT_EQ(res.status, 0) << res.err;
    ASSERT_EQ(reg.requests().size(), 1u);
    std::vector<std::string> names;
    for (const auto& [name, content] : files_of(reg.requests()[0], c.message)) names.push_back(name);
    EXPECT_EQ(names, c.names);
  }

  // An existing local path shaped like a reference is a file, not the reference.
  work.write("alice/tool", "x");
  // Once "alice/tool" exists on disk, it is collected as a file, and no token is left to serve as
  // the reference.
  auto res = run({"push", "--files", "a.md", "alice/tool"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["error"], no_ref);
}

TEST_F(RepoPush, FolderWalkSkipsHiddenAndPackedFilesAndEndsOnLinkCycles) {
  work.write("site/.git/config", "g");
  work.write("site/node_modules/m.js", "m");
  work.write("site/.env", "e");
  work.write("site/build.tgz", "t");
  work.write("site/src/main.c", "main");
  work.write("site/.hidden/named.txt", "h");
  work.write("site/pkg.tgz", "p");
  // Two directory links that lead back into the walk; the walk must still end and collect main.c
  // only once.
  fs::create_directory_symlink("..", work.path() / "site/src/up");   // back to site: a cycle
  fs::create_directory_symlink(".", work.path() / "site/src/self");  // itself: a cycle
  fs::create_symlink("nowhere", work.path() / "site/src/dangling");
  reg.on("POST", k_files_route, Reply::json(200, {{"ok", true}}));

  struct Case {
    Args files;
    std::optional<fs::path> cwd;
    std::vector<std::string> names;
  };
  // Names follow the path as given: "site" and "./site/" both give site/src/main.c, "." from
  // inside site gives src/main.c, and the absolute path gives main.c. Naming a hidden folder or a
  // .tgz file directly collects it.
  std::vector<Case> cases = {
      {{"site"}, std::nullopt, {"site/src/main.c"}},
      {{"./site/"}, std::nullopt, {"site/src/main.c"}},
      {{"."}, work.path() / "site", {"src/main.c"}},
      {{(work.path() / "site").string()}, std::nullopt, {"main.c"}},
      {{"site/.hidden", "site/pkg.tgz", "site/src"},
       std::nullopt,
       {"site/.hidden/named.txt", "site/pkg.tgz", "site/src/main.c"}},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("POST", k_files_route, Reply::json(200, {{"ok", true}}));
    Args args{"push", "alice/tool", "--files"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    auto res = run(args, c.cwd);
    ASSERT_EQ(res.status, 0) << res.err;
    ASSERT_EQ(reg.requests().size(), 1u);
    std::vector<std::string> names;
    for (const auto& [name, content] :
         files_of(reg.requests()[0], "Update " + std::to_string(c.names.size()) + " file(s)"))
      names.push_back(name);
    EXPECT_EQ(names, c.names) << c.files[0];
  }

  // A folder with nothing to collect, and an unreadable file, stop before any request.
  reg.reset();
  fs::create_directories(work.path() / "empty/.only-hidden");
  auto res = run({"push", "alice/tool", "--files", "empty"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["error"], "nothing to push (no files matched)");
  // Root ignores permission bits, so the unreadable-file case runs only for other users.
  if (::geteuid() != 0) {
    fs::path locked = work.write("locked.txt", "L", fs::perms(0));
    res = run({"push", "alice/tool", "--files", "site/src/main.c", "locked.txt"});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err_json()["data"]["error"], "Permission denied (os error 13)");
  }
  // Neither failing run, nor the unreadable file, reached the registry.
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(RepoPush, ServerRefusalIsAnErrorEnvelope) {
  work.write("a.md", "a");
  reg.on("POST", k_files_route, Reply::json(403, {{"error", "not yours"}, {"code", "FORBIDDEN"}}));
  auto r = run({"push", "alice/tool", "--files", "a.md"});
  EXPECT_EQ(r.status, 1);
  // A refusal puts the HTTP status and the server's parsed body under `data` in the error
  // envelope.
  EXPECT_EQ(r.err_json()["data"]["http_status"], 403);
  EXPECT_EQ(r.err_json()["data"]["response"]["code"], "FORBIDDEN");
}

}  // namespace
