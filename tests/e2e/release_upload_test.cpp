// `release upload`: the form (field order, file names, no content types),
// tag resolution, skipped paths, and the hints built from the reply.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::Recorded;
using testsupport::Reply;

namespace {

using Args = std::vector<std::string>;

// One section of a multipart body as the tests see it: the value of its first header line, whether
// a Content-Type header appears anywhere in its head, and its raw bytes.
struct Part {
  std::string disposition;  // the Content-Disposition value
  bool has_content_type = false;
  std::string content;
};

// Splits a recorded multipart/form-data body at its boundary.
std::vector<Part> parts_of(const Recorded& req) {
  // The check on the header is a non-fatal EXPECT, so parsing continues after a mismatch. The
  // delimiter is "--" plus everything after "boundary=", which is 9 characters; for example,
  // "boundary=XYZ" gives "--XYZ".
  std::string ct = req.header("content-type");
  auto b = ct.find("boundary=");
  EXPECT_EQ(ct.rfind("multipart/form-data; boundary=", 0), 0u) << ct;
  std::string delim = "--" + ct.substr(b + 9);
  std::vector<Part> out;
  std::size_t pos = req.body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    // A delimiter followed directly by "--" is the closing one, so the loop stops there.
    if (req.body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF
    auto head_end = req.body.find("\r\n\r\n", pos);
    // Searching for CRLF plus the delimiter, not the bare delimiter, keeps a part's bytes intact
    // even if they contain "--" text; the a.tgz payload "A\0\r\n--bin" relies on this.
    auto next = req.body.find("\r\n" + delim, head_end);
    std::string head = req.body.substr(pos, head_end - pos);
    Part p;
    std::string first = head.substr(0, head.find("\r\n"));
    // Assumes Content-Disposition is the first header of the part and keeps only the text after
    // its ": ".
    p.disposition = first.substr(first.find(": ") + 2);
    p.has_content_type = head.find("Content-Type") != std::string::npos;
    // The content runs from just after the blank line (+4) up to the CRLF before the next
    // delimiter.
    p.content = req.body.substr(head_end + 4, next - head_end - 4);
    out.push_back(p);
    // Points at the start of the next delimiter, so the loop's `pos += delim.size()` lands right
    // after it.
    pos = next + 2;
  }
  return out;
}

// The version "1.2.0+b" that `upload` sends appears here with its '+' percent-encoded as %2B, so
// this is the only route the fake registry answers for these tests.
const std::string k_route = "/api/packages/alice/tool/1.2.0%2Bb/assets";

struct ReleaseUpload : testsupport::RegistryTest {
  testsupport::TempDir files;
  // Builds `release upload alice/tool 1.2.0+b`, adds the caller's flags and paths, and puts --json
  // last. It runs inside the temp dir, so the relative paths given by the tests resolve against
  // the written files.
  testsupport::RunResult upload(Args extra) {
    Args args{"release", "upload", "alice/tool", "1.2.0+b"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--json");
    return sb.run_here(args, "", files.path());
  }
};

TEST_F(ReleaseUpload, FormFieldsInOrderWithFileNamesAndNoContentTypes) {
  // The string is built with an explicit length of 9, so the NUL byte and the CRLF-plus-dashes are
  // kept in the file and must come back byte for byte.
  files.write("a.tgz", std::string("A\0\r\n--bin", 9));
  files.write("sub/dir/b.zip", "BB");
  files.write("we\"ird.bin", "W");
  files.write("caf\xC3\xA9 v2.bin", "L");
  struct Case {
    Args args;
    std::vector<std::pair<std::string, std::string>> fields;  // name, value
  };
  // The expected fields are normalized tags, and platform always comes before arch whatever the
  // flag order. "linux-arm64" splits into platform linux and arch arm64, and the explicit
  // "aarch64" agrees once normalized. "X86_64" becomes x64, " Darwin " is trimmed to macos, and
  // "osx-universal" yields both tags. With no tags, only file parts are sent.
  std::vector<Case> cases = {
      {{"a.tgz", "--platform", "linux-arm64", "--arch", "aarch64"}, {{"platform", "linux"}, {"arch", "arm64"}}},
      {{"--arch", "X86_64", "a.tgz"}, {{"arch", "x64"}}},
      {{"a.tgz", "--platform", " Darwin "}, {{"platform", "macos"}}},
      {{"a.tgz", "--platform", "osx-universal"}, {{"platform", "macos"}, {"arch", "universal"}}},
      {{"a.tgz"}, {}},
  };
  reg.on("POST", k_route, Reply::json(201, {{"ok", true}}));
  for (const auto& c : cases) {
    Args args = c.args;
    // The file names sent are reduced to the base name: "sub/dir/b.zip" gives b.zip and "./" is
    // dropped. A double quote is sent as %22, while the space and the UTF-8 bytes are kept as they
    // are.
    args.insert(args.end(), {"sub/dir/b.zip", "./we\"ird.bin", "caf\xC3\xA9 v2.bin"});
    auto r = upload(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto parts = parts_of(reg.requests().back());
    // Tag fields come first, then exactly four "files" parts in the order the paths were given.
    ASSERT_EQ(parts.size(), c.fields.size() + 4);
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(parts[i].disposition, "form-data; name=\"" + c.fields[i].first + "\"");
      EXPECT_EQ(parts[i].content, c.fields[i].second);
      EXPECT_FALSE(parts[i].has_content_type);
    }
    std::vector<std::pair<std::string, std::string>> want_files = {
        {"a.tgz", std::string("A\0\r\n--bin", 9)},
        {"b.zip", "BB"},
        {"we%22ird.bin", "W"},
        {"caf\xC3\xA9 v2.bin", "L"},
    };
    for (std::size_t i = 0; i < want_files.size(); ++i) {
      const auto& p = parts[c.fields.size() + i];
      EXPECT_EQ(p.disposition, "form-data; name=\"files\"; filename=\"" + want_files[i].first + "\"");
      EXPECT_EQ(p.content, want_files[i].second);
      EXPECT_FALSE(p.has_content_type);
    }
  }
}

TEST_F(ReleaseUpload, SkipsPathsThatAreNotFilesAndRefusesBadTags) {
  files.write("dir/x", "x");
  files.write("a.tgz", "A");
  std::filesystem::create_symlink("a.tgz", files.path() / "link.tgz");
  reg.on("POST", k_route, Reply::json(201, {{"ok", true}}));

  // "dir" is a directory and "missing" does not exist, so each gets a skip line on stderr and the
  // upload still succeeds. The symlink is followed and sent under its own name.
  auto r = upload({"dir", "a.tgz", "missing", "link.tgz"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("skip (not a file): dir\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("skip (not a file): missing\n"), std::string::npos) << r.err;
  auto parts = parts_of(reg.requests().back());
  // parts[0] is a.tgz, so the link is the second file part and carries a.tgz's content.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].disposition, "form-data; name=\"files\"; filename=\"link.tgz\"");  // the link is followed
  EXPECT_EQ(parts[1].content, "A");

  struct Case {
    Args args;
    std::string error;
    std::string skips;
  };
  std::vector<Case> cases = {
      {{"dir", "missing"},
       "no files uploaded (none of the given paths were files)",
       "skip (not a file): dir\nskip (not a file): missing\n"},
      {{"a.tgz", "--platform", "linux-x64", "--arch", "arm64"},
       "conflicting arch: --platform says 'x64' but --arch says 'arm64' -- pass one or make them agree",
       ""},
      {{"a.tgz", "--arch", "armv7"}, "invalid arch 'armv7': use x64 | arm64 | universal | any", ""},
      {{"a.tgz", "--platform", "beos", "--arch", "bad"},
       "invalid platform 'beos': use any | windows | macos | linux",
       ""},
      // Tags are judged before any path is looked at.
      {{"missing", "--platform", "linux-x64", "--arch", "arm64"},
       "conflicting arch: --platform says 'x64' but --arch says 'arm64' -- pass one or make them agree",
       ""},
  };
  // Every case below must be refused locally; the request count taken here is compared after the
  // loop.
  std::size_t sent = reg.requests().size();
  for (const auto& c : cases) {
    auto bad = upload(c.args);
    EXPECT_EQ(bad.status, 1);
    // stderr holds the expected skip lines first, then the JSON error envelope, and no further
    // skip lines. The last case shows tag validation runs first: "missing" gets no skip line.
    EXPECT_EQ(bad.err.substr(0, c.skips.size()), c.skips);
    EXPECT_EQ(Json::parse(bad.err.substr(c.skips.size()))["data"]["error"], c.error);
    EXPECT_EQ(bad.err.find("skip (not a file)", c.skips.size()), std::string::npos) << bad.err;
  }
  EXPECT_EQ(reg.requests().size(), sent);
}

TEST_F(ReleaseUpload, HintsFromTheReply) {
  files.write("a.tgz", "A");
  const Json stored = {{"assets",
                        {{{"filename", "a.tgz"}, {"platform", "linux"}, {"arch", "any"}},
                         {{"filename", "old.zip"}, {"platform", "linux"}}}}};
  Json with_server_hint = stored;
  with_server_hint["hints"] = {{{"code", "ARCH_GUESSED"}, {"message", "guessed from name"}},
                               {{"code", "RELEASE_ASSET_MODEL"}, {"message", "server says"}}};
  struct Case {
    Args args;
    Json reply;
    std::vector<std::string> codes;
  };
  // With no tags, the reply gets RELEASE_ASSET_MODEL and ARCH_UNSET. An --arch x64 that the stored
  // a.tgz entry (arch any) does not reflect adds ASSET_TAG_NOT_APPLIED. The registry's own hints
  // are appended after the local ones. A reply without assets leaves only RELEASE_ASSET_MODEL.
  std::vector<Case> cases = {
      {{}, stored, {"RELEASE_ASSET_MODEL", "ARCH_UNSET"}},
      {{"--arch", "x64"}, stored, {"RELEASE_ASSET_MODEL", "ASSET_TAG_NOT_APPLIED"}},
      // A registry hint about the arch replaces the local one; nothing is de-duplicated.
      {{}, with_server_hint, {"RELEASE_ASSET_MODEL", "ARCH_GUESSED", "RELEASE_ASSET_MODEL"}},
      {{"--arch", "x64"},
       with_server_hint,
       {"RELEASE_ASSET_MODEL", "ASSET_TAG_NOT_APPLIED", "ARCH_GUESSED", "RELEASE_ASSET_MODEL"}},
      {{"--platform", "linux"}, {{"ok", true}}, {"RELEASE_ASSET_MODEL"}},
  };
  for (const auto& c : cases) {
    reg.reset();
    // Each case re-registers the route after the reset so that it gets its own reply; a 200 reply
    // is accepted like the 201 used elsewhere.
    reg.on("POST", k_route, Reply::json(200, c.reply));
    Args args = c.args;
    args.push_back("a.tgz");
    auto r = upload(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Json out = r.out_json();
    // The reply body is echoed unchanged as the output's data; only the hints are added alongside
    // it.
    EXPECT_EQ(out["data"], c.reply);
    std::vector<std::string> got;
    for (const auto& h : out["hints"]) got.push_back(h["code"]);
    EXPECT_EQ(got, c.codes) << c.reply.dump();
  }

  // A refused upload shows only the error envelope.
  reg.reset();
  // A 413 exits with 1, prints nothing on stdout, and puts the status and the raw reply into the
  // stderr envelope. No upload hints are added.
  reg.on("POST", k_route, Reply::json(413, {{"error", "too large"}}));
  auto r = upload({"a.tgz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_json()["data"], Json({{"http_status", 413}, {"response", {{"error", "too large"}}}}));
  EXPECT_EQ(r.err.find("RELEASE_ASSET_MODEL"), std::string::npos);
  EXPECT_EQ(r.err.find("ARCH_UNSET"), std::string::npos);
}

}  // namespace
