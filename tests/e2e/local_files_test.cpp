// Local files across the verbs that read or replace them: every readable
// file a verb sends (a pipe, a /proc file of reported size 0), files that
// are only inspected (a FIFO or a device never hangs a command), and files
// replaced in place (links written through, modes kept, long names).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::Recorded;
using testsupport::Reply;
using testsupport::slurp;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Runs the command-line tool end to end against a fake registry that records each request, and
// checks how it treats local files of unusual kinds. One test links in.png to standard input or to
// a /proc file, then checks for each uploading verb either that the request carrying the file
// holds its full content, or that a verb taking regular files only refuses the pipe and sends
// nothing. Another builds a small package, swaps one path for a FIFO or a link to /dev/zero, and
// checks that lint, pack and version end with an envelope or a named error. A third checks that
// rewritten files keep their symlink and permission bits and leave no temporary siblings, and the
// last checks that names of up to 255 bytes survive download and clone. part returns the named
// multipart section, or a placeholder text that no expected content equals, so a missing part
// fails the comparison with a readable value.
std::string part(const Recorded& r, const std::string& name) {
  for (const auto& p : r.parts)
    if (p.name == name) return p.content;
  return "(no part " + name + ")";
}

// Masks st_mode with 07777 so only the permission, setuid, setgid and sticky bits remain and the
// result compares directly with 0600 or 0755; a failed stat yields 0, which none of the expected
// modes equals.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Adds a scratch folder to the registry fixture; in.png is linked inside it, and the uploading
// runs use it as their working folder.
struct LocalFiles : testsupport::RegistryTest {
  TempDir work;
};

// Runs every verb against every source, 2 × 10 = 20 runs, relinking in.png once per source so
// every verb reads the same name.
TEST_F(LocalFiles, FilesSentAreReadWholeWhateverTheirKind) {
  // "in.png" in the working folder links to the source of each run.
  struct Source {
    const char* what;
    fs::path target;
    std::string content;
    bool piped;  // the bytes come through the command's standard input
  };
  // The content is what reading through the link must yield: for the pipe it is what the run feeds
  // as standard input, and for the /proc file it is the kernel's text, although the file's
  // reported size is 0, so a reader that stops at the reported size fails the comparison.
  const Source sources[] = {
      {"a pipe on standard input", "/dev/stdin", "piped bytes\n", true},
      {"a /proc file of reported size 0", "/proc/sys/kernel/ostype", "Linux\n", false},
  };
  using Getter = std::function<std::string(const Recorded&)>;
  // Builds a getter that walks the recorded request's JSON body key by key, where the key "0"
  // means the first array element; for example {"files", "0", "content"} reads
  // body.files[0].content as a string.
  auto json_at = [](std::vector<std::string> keys) -> Getter {
    return [keys](const Recorded& r) {
      Json at = r.json();
      for (const auto& k : keys) at = k == "0" ? at[0] : at[k];
      return at.get<std::string>();
    };
  };
  // One upload case: the command line, the routes the registry answers, which recorded request
  // holds the file, how to pull the file's bytes out of that request, and whether a pipe is
  // acceptable.
  struct Verb {
    Args args;
    std::vector<std::pair<std::string, std::string>> routes;  // method, target; the last one carries the file
    std::size_t carrier;                                      // index of the request that carries the file
    Getter sent;
    bool reads_pipes;  // false: the verb's rules take regular files only
  };
  const Json ok = {{"ok", true}};
  // Verbs that send the file as a multipart section are read with part(), and verbs that put its
  // text into a JSON field are read with json_at. The two entries with reads_pipes false, release
  // upload and pr create, are expected to refuse the pipe source.
  const std::vector<Verb> verbs = {
      {{"issue", "create", "a/b", "--title", "T", "--image", "in.png"},
       {{"POST", "/api/pages/a/b/attachments"}, {"POST", "/api/pages/a/b/discussions"}},
       0,
       [](const Recorded& r) { return part(r, "file"); },
       true},
      {{"repo", "push", "a/b", "--files", "in.png"},
       {{"POST", "/api/pages/a/b/files"}},
       0,
       [](const Recorded& r) { return part(r, "files"); },
       true},
      {{"page", "hero", "a/b", "--image", "in.png"},
       {{"POST", "/api/pages/a/b/files"}, {"POST", "/api/pages/a/b/hero"}},
       0,
       [](const Recorded& r) { return part(r, "files"); },
       true},
      {{"release", "upload", "alice/tool", "1.0.0", "in.png"},
       {{"POST", "/api/packages/alice/tool/1.0.0/assets"}},
       0,
       [](const Recorded& r) { return part(r, "files"); },
       false},
      {{"issue", "create", "a/b", "--title", "T", "--body-file", "in.png"},
       {{"POST", "/api/pages/a/b/discussions"}},
       0,
       json_at({"body"}),
       true},
      {{"issue", "edit", "42", "--body-file", "in.png"},
       {{"PATCH", "/api/discussions/42"}},
       0,
       json_at({"body"}),
       true},
      {{"release", "notes", "alice/tool", "1.0.0", "--file", "in.png"},
       {{"PUT", "/api/packages/alice/tool/1.0.0/notes"}},
       0,
       json_at({"notes"}),
       true},
      {{"pkg", "notes", "o/s@1.0.0", "--file", "in.png"},
       {{"PUT", "/api/packages/o/s/1.0.0/notes"}},
       0,
       json_at({"notes"}),
       true},
      {{"release", "edit", "tool", "1.0.0", "--changelog-file", "in.png"},
       {{"PATCH", "/api/pages/tool/releases/1.0.0"}},
       0,
       json_at({"changelog"}),
       true},
      {{"pr", "create", "team/site", "--title", "T", "--files", "in.png"},
       {{"POST", "/api/pages/team/site/prs"}},
       0,
       json_at({"files", "0", "content"}),
       false},
  };
  // The link is rebuilt for each source. The old name is removed first because create_symlink
  // fails when the name already exists.
  for (const auto& source : sources) {
    fs::remove(work.path() / "in.png");
    fs::create_symlink(source.target, work.path() / "in.png");
    for (const auto& v : verbs) {
      // Produces a label such as "repo push in.png from a pipe on standard input"; args.back() is
      // in.png for every verb.
      const std::string label = v.args[0] + " " + v.args[1] + " " + v.args.back() + " from " + source.what;
      // Reset before each run, so that the request count checked below belongs to this run alone.
      reg.reset();
      // For a verb that must refuse the pipe, unexpected requests are allowed, and the outcome is
      // judged by the exit status and the empty request list below.
      if (!v.reads_pipes && source.piped) reg.allow_unexpected();
      // Every route gets the same 201 reply carrying a url and ok, so the upload step and any
      // follow-up request both succeed.
      for (const auto& [method, target] : v.routes)
        reg.on(method, target, Reply::json(201, {{"url", "https://u/x.png"}, {"ok", true}}));
      Args args = v.args;
      args.push_back("--json");
      // A pipe needs the process boundary: its standard input is one.
      auto res = source.piped ? sb.run(args, source.content, work.path()) : sb.run_here(args, "", work.path());
      // Refusal case: exit status 1 and no request at all, then the content checks are skipped.
      if (!v.reads_pipes && source.piped) {
        EXPECT_EQ(res.status, 1) << label;
        EXPECT_TRUE(reg.requests().empty()) << label;
        continue;
      }
      // ASSERT returns from the whole test, so one failing verb ends the remaining runs; this also
      // guards the index into requests() below.
      ASSERT_EQ(res.status, 0) << label << "\n" << res.err;
      ASSERT_EQ(reg.requests().size(), v.routes.size()) << label;
      // The carrier request must hold exactly the source bytes, for example "Linux\n" for the
      // /proc file, and not an empty or truncated body.
      EXPECT_EQ(v.sent(reg.requests()[v.carrier]), source.content) << label;
    }
  }
}

// A package that the lint reads whole: manifest, README, SKILL.md.
void write_package(const TempDir& pkg) {
  // Writes a complete package, so that a case replacing one of these files changes only that
  // file's kind.
  pkg.write("package.json", Json({{"name", "Demo"},
                                  {"slug", "demo"},
                                  {"org", "acme"},
                                  {"version", "1.0.0"},
                                  {"type", "skill"},
                                  {"description", "A demo package for the lint."}})
                                .dump(2));
  // The README is 221 bytes: 220 'w' characters plus a newline.
  pkg.write("README.md", std::string(220, 'w') + "\n");
  pkg.write("SKILL.md", "---\nname: demo\ndescription: fine\n---\n# Demo\n");
}

// Each case builds a fresh package, replaces one path, and runs the verb in a separate process. An
// empty error accepts either lint verdict; a non-empty one must equal data.error exactly.
TEST_F(LocalFiles, InspectedFilesThatAreNoPlainFilesNeverHangACommand) {
  reg.allow_unexpected();
  // Returns a maker for one relative path. It removes whatever write_package put there, creates
  // missing parent folders such as skills/x, and makes a FIFO with mode 0644; if mkfifo fails, the
  // case fails.
  auto fifo = [](const std::string& rel) {
    return [rel](const fs::path& dir) {
      fs::remove(dir / rel);
      fs::create_directories((dir / rel).parent_path());
      ASSERT_EQ(::mkfifo((dir / rel).c_str(), 0644), 0);
    };
  };
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    Args args;
    std::string error;  // the error value, or "" when the command ends normally
  };
  // Seven cases expect a normal end. The two that replace package.json expect errors, and the
  // version bump checks only the shorter error text.
  const std::vector<Case> cases = {
      {".gitignore is a FIFO", fifo(".gitignore"), {"pkg", "lint"}, ""},
      {".vornignore is a FIFO", fifo(".vornignore"), {"pkg", "lint"}, ""},
      {".gitignore is a FIFO when packing", fifo(".gitignore"), {"pkg", "pack"}, ""},
      {"README.md is a FIFO", fifo("README.md"), {"pkg", "lint"}, ""},
      {"SKILL.md is a FIFO", fifo("SKILL.md"), {"pkg", "lint", "--fix"}, ""},
      {"a skill's SKILL.md is a FIFO", fifo("skills/x/SKILL.md"), {"pkg", "lint", "--fix"}, ""},
      {"SKILL.md links to /dev/zero",
       [](const fs::path& dir) {
         // The old file is removed first because create_symlink fails on an existing name; the
         // link turns SKILL.md into a device whose reads never reach an end.
         fs::remove(dir / "SKILL.md");
         fs::create_symlink("/dev/zero", dir / "SKILL.md");
       },
       {"pkg", "lint", "--fix"},
       ""},
      {"package.json is a FIFO", fifo("package.json"), {"pkg", "lint"}, "reading package.json: not a regular file"},
      {"package.json is a FIFO for a version bump",
       fifo("package.json"),
       {"pkg", "version", "patch"},
       "not a regular file"},
  };
  for (const auto& c : cases) {
    // A fresh TempDir per case, so one case's FIFO never carries over into the next case.
    TempDir pkg;
    write_package(pkg);
    c.make(pkg.path());
    Args args = c.args;
    args.push_back("--json");
    // A separate process: a hang ends in the runner's time limit, not a stuck test.
    auto res = sb.run(args, "", pkg.path());
    // Error cases: exit 1, and data.error in the standard-error envelope equals the expected text.
    if (!c.error.empty()) {
      EXPECT_EQ(res.status, 1) << c.what;
      EXPECT_EQ(res.err_json()["data"]["error"], c.error) << c.what << "\n" << res.err;
      continue;
    }
    // The lint's own verdict (0 or 1) in its envelope; nothing was repaired.
    ASSERT_TRUE(res.status == 0 || res.status == 1) << c.what << ": " << res.status << "\n" << res.err;
    // A passing run prints its envelope on standard output and a failing one on standard error, so
    // the envelope is taken from the stream that matches the status.
    Json env = res.status == 0 ? res.out_json() : res.err_json();
    EXPECT_TRUE(env.contains("status")) << c.what << "\n" << res.out << res.err;
    // args[1] is the verb after pkg, so pack runs skip this check, and a lint envelope without a
    // fixed field passes as well.
    if (args[1] == "lint" && env["data"].contains("fixed")) {
      EXPECT_EQ(env["data"]["fixed"], Json::array()) << c.what;
    }
  }
}

// Each case sets up a fresh folder, registers GET replies, runs in proj, checks the outcome, and
// then scans proj and store for leftover names containing .vorn-rezo-tmp-.
TEST_F(LocalFiles, ReplacedFilesKeepTheirLinksAndModes) {
  reg.allow_unexpected();
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> setup;  // in a folder with "proj" and "store"
    Args args;                                  // run in "proj"
    std::vector<std::pair<std::string, Reply>> routes;
    std::function<void(const TempDir&)> check;
  };
  // proj/package.json is a relative link into store. A writer that replaced the link with a plain
  // file would leave store unchanged and fail both checks of the case.
  auto linked_manifest = [](const TempDir& d) {
    d.write("store/package.json", R"({"name": "me", "version": "1.2.3"})");
    fs::create_directories(d.path() / "proj");
    fs::create_symlink("../store/package.json", d.path() / "proj" / "package.json");
  };
  // Checks only that the link itself remains; the content checks read store, the link's target.
  auto still_linked = [](const TempDir& d, const std::string& rel) {
    EXPECT_TRUE(fs::is_symlink(d.path() / "proj" / rel)) << rel;
  };
  const std::vector<Case> cases = {
      {"pkg add over a linked package.json",
       linked_manifest,
       {"pkg", "add", "acme/tool"},
       {},
       [&](const TempDir& d) {
         still_linked(d, "package.json");
         // pkg add must write the dependency, with version "*", into the file behind the link.
         EXPECT_EQ(Json::parse(slurp(d.path() / "store/package.json"))["dependencies"], Json({{"acme/tool", "*"}}));
       }},
      {"pkg version over a linked package.json",
       linked_manifest,
       {"pkg", "version", "minor"},
       {},
       [&](const TempDir& d) {
         still_linked(d, "package.json");
         // A minor bump turns 1.2.3 into 1.3.0, with the patch number reset to 0.
         EXPECT_EQ(Json::parse(slurp(d.path() / "store/package.json"))["version"], "1.3.0");
       }},
      {"pkg lint --fix over a linked SKILL.md",
       [](const TempDir& d) {
         d.write("proj/package.json", R"({"name": "Demo", "slug": "demo", "version": "1.0.0", "type": "skill"})");
         // The target gets mode 0600. Its name value contains ": ", and the fix is expected to
         // rewrite it as a >- block scalar, as checked below.
         d.write("store/SKILL.md", "---\nname: helper: tool\ndescription: fine\n---\n", fs::perms(0600));
         fs::create_symlink("../store/SKILL.md", d.path() / "proj" / "SKILL.md");
       },
       {"pkg", "lint", "--fix"},
       {},
       [&](const TempDir& d) {
         still_linked(d, "SKILL.md");
         EXPECT_EQ(slurp(d.path() / "store/SKILL.md"), "---\nname: >-\n  helper: tool\ndescription: fine\n---\n");
         // The rewritten target must keep its 0600 mode.
         EXPECT_EQ(mode_of(d.path() / "store/SKILL.md"), 0600u);
       }},
      {"release download over an executable and a private file",
       [](const TempDir& d) {
         // Existing files with modes 0755 and 0600 that the download overwrites; both modes must
         // survive the rewrite.
         d.write("proj/tool", "old", fs::perms(0755));
         d.write("proj/key.pem", "old", fs::perms(0600));
       },
       {"release", "download", "alice/tool", "1.0.0"},
       {{"/api/packages/alice/tool/1.0.0/assets",
         Reply::json(200, {{"assets",
                            {{{"filename", "tool"}, {"download_url", "/dl/tool"}},
                             {{"filename", "key.pem"}, {"download_url", "/dl/key"}}}}})},
        {"/dl/tool", Reply::text(200, "new tool")},
        {"/dl/key", Reply::text(200, "new key")}},
       [](const TempDir& d) {
         EXPECT_EQ(slurp(d.path() / "proj/tool"), "new tool");
         EXPECT_EQ(mode_of(d.path() / "proj/tool"), 0755u);
         EXPECT_EQ(slurp(d.path() / "proj/key.pem"), "new key");
         EXPECT_EQ(mode_of(d.path() / "proj/key.pem"), 0600u);
       }},
      {"repo pull over an executable",
       [](const TempDir& d) { d.write("proj/run.sh", "old", fs::perms(0700)); },
       {"repo", "pull", "alice/tool"},
       {{"/api/pages/alice/tool/files", Reply::json(200, {{"files", {{{"name", "run.sh"}, {"type", "file"}}}}})},
        {"/api/pages/alice/tool/files/run.sh", Reply::text(200, "#!/bin/sh\n")}},
       [](const TempDir& d) {
         EXPECT_EQ(slurp(d.path() / "proj/run.sh"), "#!/bin/sh\n");
         EXPECT_EQ(mode_of(d.path() / "proj/run.sh"), 0700u);
       }},
  };
  for (const auto& c : cases) {
    TempDir d;
    c.setup(d);
    reg.reset();
    reg.allow_unexpected();
    // Every route in these cases is a GET, so each case lists only the targets.
    for (const auto& [target, reply] : c.routes) reg.on("GET", target, reply);
    Args args = c.args;
    args.push_back("--json");
    auto res = sb.run_here(args, "", d.path() / "proj");
    // SCOPED_TRACE attaches the case name and the command's output to every failure inside check
    // and inside the scan below.
    SCOPED_TRACE(c.what + "\n" + res.out + res.err);
    c.check(d);
    // Nothing of the writer's own is left beside the files.
    for (const char* folder : {"proj", "store"}) {
      if (!fs::exists(d.path() / folder)) continue;
      for (const auto& e : fs::directory_iterator(d.path() / folder))
        EXPECT_EQ(e.path().filename().string().find(".vorn-rezo-tmp-"), std::string::npos) << e.path();
    }
  }
}

// Each name is served both as a release asset and as a repository file, and both must land on disk
// under that exact name.
TEST_F(LocalFiles, DownloadsTakeEveryValidNameUpTo255Bytes) {
  // The longest name, 255 ASCII bytes.
  const std::string longest(255, 'n');
  const std::string long_utf8 = std::string(241, 'l') + "\xc3\xa9.bin";  // 247 bytes
  for (const auto& name : {longest, long_utf8}) {
    reg.reset();
    reg.on("GET", "/api/packages/alice/tool/1.0.0/assets",
           Reply::json(200, {{"assets", {{{"filename", name}, {"download_url", "/dl/a"}}}}}));
    reg.on("GET", "/dl/a", Reply::text(200, "asset"));
    reg.on("GET", "/api/pages/alice/tool/files", Reply::json(200, {{"files", {{{"name", name}, {"type", "file"}}}}}));
    // The file route uses the ASCII name as it is; for the other name, the two non-ASCII bytes are
    // percent-encoded as %C3%A9 while the other characters stay literal.
    reg.on("GET",
           "/api/pages/alice/tool/files/" + std::string(name == longest ? name : std::string(241, 'l') + "%C3%A9.bin"),
           Reply::text(200, "file"));
    TempDir d;
    // --out assets places the asset under d/assets.
    auto dl = sb.run_here({"release", "download", "alice/tool", "1.0.0", "--out", "assets", "--json"}, "", d.path());
    ASSERT_EQ(dl.status, 0) << dl.err;
    EXPECT_EQ(slurp(d.path() / "assets" / name), "asset");
    // clone writes into a folder named after the slug, tool, and reports one file in data.files.
    auto clone = sb.run_here({"repo", "clone", "alice/tool", "--json"}, "", d.path());
    ASSERT_EQ(clone.status, 0) << clone.err;
    EXPECT_EQ(clone.out_json()["data"]["files"], 1);
    EXPECT_EQ(slurp(d.path() / "tool" / name), "file");
  }
}

}  // namespace
