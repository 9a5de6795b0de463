// `repo clone` and `repo pull`: the listing walk and its request order,
// the files on disk, the empty-repo hint, and the listing paths that are
// refused because they would write outside the target folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "cli_runner.hpp"
#include "fake_registry.hpp"
#include "registry_test.hpp"

using testsupport::FakeRegistry;
using testsupport::Reply;
using testsupport::slurp;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

const std::string k_files = "/api/pages/alice/tool/files";

Json file(const std::string& name, std::optional<std::string> path = std::nullopt) {
  Json e = {{"name", name}, {"type", "file"}};
  if (path) e["path"] = *path;
  return e;
}
Json dir(const std::string& name, const std::string& path) {
  return {{"name", name}, {"path", path}, {"type", "dir"}};
}
Reply listing(Json entries) {
  return Reply::json(200, {{"files", std::move(entries)}});
}

std::vector<std::string> calls(const FakeRegistry& r) {
  std::vector<std::string> out;
  for (const auto& q : r.requests()) out.push_back(q.method + " " + q.target);
  return out;
}

struct RepoClone : testsupport::RegistryTest {
  testsupport::TempDir work;
  testsupport::RunResult run(Args args) {
    args.insert(args.begin(), "repo");
    args.push_back("--json");
    return sb.run_here(args, "", work.path());
  }
};

TEST_F(RepoClone, DepthFirstWalkInListingOrderWithRefOnEveryRequest) {
  // Root: file a, dir x, dir y, file b -> a, b, then y (last pushed) before x.
  reg.on("GET", k_files + "?ref=v1%2Fmain",
         listing({file("a.md", "a.md"), dir("x", "x"), dir("y", "y"), file("b.md", "b.md")}));
  reg.on("GET", k_files + "?path=y&ref=v1%2Fmain",
         listing({file("deep name.txt", "y/sub dir/deep name.txt"), {{"path", "y/only-path.txt"}}}));
  reg.on("GET", k_files + "?path=x&ref=v1%2Fmain",
         listing({{{"name", "kind.txt"}, {"type", "Dir"}},
                  {{"name", ""}, {"path", "x/skipped"}},
                  {{"type", "dir"}},
                  {{"name", "z"}, {"path", "x/z"}, {"type", "tree"}}}));
  reg.on("GET", k_files + "?path=x%2Fz&ref=v1%2Fmain", Reply::json(200, {{"other", 1}}));
  reg.on("GET", k_files + "/a.md?ref=v1%2Fmain", Reply::text(200, "A"));
  reg.on("GET", k_files + "/b.md?ref=v1%2Fmain", Reply::text(200, std::string("B\0b", 3)));
  reg.on("GET", k_files + "/y/sub%20dir/deep%20name.txt?ref=v1%2Fmain", Reply::text(200, "deep"));
  reg.on("GET", k_files + "/y/only-path.txt?ref=v1%2Fmain", Reply::text(200, ""));
  reg.on("GET", k_files + "/x/kind.txt?ref=v1%2Fmain", Reply::text(200, "K"));

  auto r = run({"clone", "alice/tool", "--ref", "v1/main"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json(),
            Json({{"status", "ok"}, {"data", {{"cloned", "alice/tool"}, {"dir", "tool"}, {"files", 5}}}}));
  std::vector<std::string> want = {
      "GET " + k_files + "?ref=v1%2Fmain",
      "GET " + k_files + "/a.md?ref=v1%2Fmain",
      "GET " + k_files + "/b.md?ref=v1%2Fmain",
      "GET " + k_files + "?path=y&ref=v1%2Fmain",
      "GET " + k_files + "/y/sub%20dir/deep%20name.txt?ref=v1%2Fmain",
      "GET " + k_files + "/y/only-path.txt?ref=v1%2Fmain",
      "GET " + k_files + "?path=x&ref=v1%2Fmain",
      "GET " + k_files + "/x/kind.txt?ref=v1%2Fmain",
      "GET " + k_files + "?path=x%2Fz&ref=v1%2Fmain",
  };
  EXPECT_EQ(calls(reg), want);
  fs::path t = work.path() / "tool";
  EXPECT_EQ(slurp(t / "a.md"), "A");
  EXPECT_EQ(slurp(t / "b.md"), std::string("B\0b", 3));
  EXPECT_EQ(slurp(t / "y/sub dir/deep name.txt"), "deep");
  EXPECT_TRUE(fs::is_regular_file(t / "y/only-path.txt"));
  EXPECT_EQ(slurp(t / "x/kind.txt"), "K");
  EXPECT_FALSE(fs::exists(t / "x/z"));  // empty folders do not appear
  // Nothing of the operation's own is left behind.
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(t); it != fs::recursive_directory_iterator(); ++it)
    count += it->is_regular_file();
  EXPECT_EQ(count, 5u);
}

TEST_F(RepoClone, TargetFolderDefaultsAndTheEmptyRepoHint) {
  Json hint = {{"level", "info"},
               {"code", "NEXT_STEP"},
               {"message", "tool has no files yet (empty repo)"},
               {"action", "add your first file and push it"},
               {"cmd", "vorn-wiki repo push tool --files README.md -m \"initial commit\""}};
  struct Case {
    Args args;
    std::string dir;  // as reported and created below the working folder
    Reply root;
    Reply download;
    int files;
  };
  std::vector<Case> cases = {
      {{"clone", "tool"}, "tool", listing(Json::array()), Reply::text(200, ""), 0},
      {{"clone", "tool", "--dir", "a/b/c"}, "a/b/c", Reply::text(200, "not json"), Reply::text(200, ""), 0},
      {{"pull", "tool"}, ".", listing({file("f.txt")}), Reply::text(404, "gone"), 0},
      {{"pull", "tool", "--dir", "p"}, "p", listing({file("f.txt")}), Reply::text(200, "F"), 1},
  };
  for (const auto& c : cases) {
    reg.reset();
    reg.on("GET", "/api/pages/tool/files", c.root);
    reg.on("GET", "/api/pages/tool/files/f.txt", c.download);
    auto res = run(c.args);
    ASSERT_EQ(res.status, 0) << res.err;
    Json want = {{"status", "ok"}, {"data", {{"cloned", "tool"}, {"dir", c.dir}, {"files", c.files}}}};
    if (c.files == 0) want["hints"] = Json::array({hint});
    EXPECT_EQ(res.out_json(), want);
    EXPECT_TRUE(fs::is_directory(work.path() / c.dir));
    if (c.files) {
      EXPECT_EQ(slurp(work.path() / c.dir / "f.txt"), "F");
    } else
      EXPECT_FALSE(fs::exists(work.path() / c.dir / "f.txt"));
  }

  // A target that cannot be created: the system's text, before any request.
  reg.reset();
  work.write("plain.txt", "x");
  auto res = run({"clone", "tool", "--dir", "plain.txt/sub"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err_json()["data"]["error"], "File exists (os error 17)");
  EXPECT_TRUE(reg.requests().empty());
}

TEST_F(RepoClone, PullOverwritesListedFilesKeepsTheRestAndStopsOnAFailedListing) {
  fs::path t = work.path() / "site";
  work.write("site/keep.txt", "mine");
  fs::path old = work.write("site/a.txt", "old old old", fs::perms(0600));
  reg.on("GET", k_files, listing({file("a.txt"), dir("d", "d"), file("b.txt")}));
  reg.on("GET", k_files + "/a.txt", Reply::text(200, "new"));
  reg.on("GET", k_files + "/b.txt", Reply::text(200, "b"));
  reg.on("GET", k_files + "?path=d", Reply::json(403, {{"error", "no"}}));
  auto r = run({"pull", "alice/tool", "--dir", "site"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "listing alice/tool files returned HTTP 403");
  EXPECT_EQ(slurp(t / "a.txt"), "new");
  EXPECT_EQ(fs::status(old).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(slurp(t / "b.txt"), "b");
  EXPECT_EQ(slurp(t / "keep.txt"), "mine");
}

TEST_F(RepoClone, ListingPathsThatLeaveTheTargetAreSkippedWithAWarning) {
  testsupport::TempDir outside;
  fs::path t = work.path() / "tool";
  fs::create_directories(t / "inside");
  fs::create_directory_symlink(outside.path(), t / "escape");
  fs::create_directory_symlink(t / "inside", t / "alias");
  fs::path victim = outside.path() / "victim.txt";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, t / "over.txt");  // replaced, never written through
  std::vector<std::string> bad = {
      "/etc/evil", "../evil", "a/../../evil", "a/..", "escape/evil", "escape/deeper/evil", std::string("n\0ul", 4),
      "",          ".",       "./",
  };
  Json entries = Json::array();
  for (const auto& p : bad) entries.push_back(file("x", p));
  entries.push_back(file("ok", "alias/ok"));
  entries.push_back(file("fine", "./sub//fine"));
  entries.push_back(file("over.txt"));
  reg.on("GET", k_files, listing(entries));
  reg.on("GET", k_files + "/alias/ok", Reply::text(200, "OK"));
  reg.on("GET", k_files + "/%2E/sub//fine", Reply::text(200, "FINE"));
  reg.on("GET", k_files + "/over.txt", Reply::text(200, "NEW"));
  auto r = run({"clone", "alice/tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["files"], 3);
  EXPECT_EQ(slurp(t / "inside/ok"), "OK");
  EXPECT_EQ(slurp(t / "sub/fine"), "FINE");
  EXPECT_FALSE(fs::is_symlink(t / "over.txt"));
  EXPECT_EQ(slurp(t / "over.txt"), "NEW");
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(work.path() / "evil"));
  std::size_t warnings = 0;
  for (std::size_t at = r.err.find("warning: "); at != std::string::npos; at = r.err.find("warning: ", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, bad.size()) << r.err;
  EXPECT_NE(r.err.find("warning: skipping \"../evil\": "), std::string::npos) << r.err;
  EXPECT_EQ(reg.requests().size(), 4u);  // the refused paths are never downloaded
}

// Listing paths thousands of pieces deep: one longer than the system takes
// is skipped with the warning before it is walked, deep folders within the
// limit are written, and the files listed after them are written too.
TEST_F(RepoClone, DeepListingPathsAreSkippedOrWrittenAndTheRestFollows) {
  auto deep = [](const std::string& first, std::size_t pieces) {
    std::string text = first;
    for (std::size_t k = 1; k < pieces; ++k) text += "/a";
    return text + "/f.txt";
  };
  const std::string too_long = deep("long", 12000);
  const std::vector<std::string> written = {deep("d0", 1000), deep("d1", 1000), deep("d0", 900), "plain.txt"};
  Json entries = Json::array({file("f.txt", too_long)});
  for (const auto& p : written) {
    entries.push_back(file("f.txt", p));
    reg.on("GET", k_files + "/" + p, Reply::text(200, "at " + std::to_string(p.size())));
  }
  reg.on("GET", k_files, listing(entries));
  auto r = run({"clone", "alice/tool", "--dir", "c"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.out_json()["data"]["files"], written.size());
  for (const auto& p : written) EXPECT_EQ(slurp(work.path() / "c" / p), "at " + std::to_string(p.size()));
  EXPECT_EQ(r.err.rfind("warning: skipping \"long/a/a/", 0), 0u) << r.err.substr(0, 200);
  EXPECT_NE(r.err.find("the path leaves the target directory"), std::string::npos);
  EXPECT_FALSE(fs::exists(work.path() / "c" / "long"));
}

TEST_F(RepoClone, AListingThatNamesItselfOrAnAncestorIsListedOnce) {
  reg.on("GET", k_files, listing({dir("self", ""), dir("a", "a"), dir("again", "a/")}));
  reg.on("GET", k_files + "?path=a", listing({dir("a", "a"), dir("root", "/"), dir("b", "a/b"), file("f", "a/f")}));
  reg.on("GET", k_files + "?path=a%2Fb", listing({dir("up", "a"), dir("b", "a//b/."), file("g", "a/b/g")}));
  reg.on("GET", k_files + "/a/f", Reply::text(200, "f"));
  reg.on("GET", k_files + "/a/b/g", Reply::text(200, "g"));
  auto r = run({"clone", "alice/tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["files"], 2);
  EXPECT_EQ(reg.requests().size(), 5u);
  EXPECT_TRUE(reg.not_hit().empty());
}

// ".." pieces are resolved before the cycle guard: a folder that resolves
// to the one being listed, an ancestor or the root is not listed again,
// and one that climbs above the root is refused, so the walk ends.
TEST_F(RepoClone, DotDotFoldersNeverMakeTheWalkEndless) {
  reg.on("GET", k_files, listing({dir("..", ".."), dir("a", "a"), dir("dot", "./a/../.")}));
  reg.on("GET", k_files + "?path=a",
         listing({dir("up", "a/.."), dir("same", "a/../a"), dir("self", "a/./"), dir("b", "a/../b"),
                  dir("out", "a/../../x"), file("f", "a/f")}));
  reg.on("GET", k_files + "?path=b", listing({dir("back", "b/../a"), dir("root", "b/.."), dir("c", "b/x/../c")}));
  reg.on("GET", k_files + "?path=b%2Fc", listing({dir("top", "b/c/../../.."), file("g", "b/c/g")}));
  reg.on("GET", k_files + "/a/f", Reply::text(200, "f"));
  reg.on("GET", k_files + "/b/c/g", Reply::text(200, "g"));
  auto r = run({"clone", "alice/tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["files"], 2);
  EXPECT_EQ(calls(reg), (std::vector<std::string>{"GET " + k_files, "GET " + k_files + "?path=a",
                                                  "GET " + k_files + "/a/f", "GET " + k_files + "?path=b",
                                                  "GET " + k_files + "?path=b%2Fc", "GET " + k_files + "/b/c/g"}));
  // The two folders that climb above the root are named in warnings.
  EXPECT_NE(r.err.find("warning: skipping \"..\": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: skipping \"a/../../x\": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: skipping \"b/c/../../..\": "), std::string::npos) << r.err;
}

// The stack order holds for a folder named twice: the last listed is walked
// first, and the earlier mention is not walked again.
TEST_F(RepoClone, AFolderNamedTwiceIsWalkedInStackOrder) {
  reg.on("GET", k_files, listing({dir("a", "a"), dir("b", "b"), dir("a", "a")}));
  reg.on("GET", k_files + "?path=a", listing({file("f", "a/f")}));
  reg.on("GET", k_files + "?path=b", listing({file("g", "b/g")}));
  reg.on("GET", k_files + "/a/f", Reply::text(200, "f"));
  reg.on("GET", k_files + "/b/g", Reply::text(200, "g"));
  auto r = run({"clone", "alice/tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(calls(reg),
            (std::vector<std::string>{"GET " + k_files, "GET " + k_files + "?path=a", "GET " + k_files + "/a/f",
                                      "GET " + k_files + "?path=b", "GET " + k_files + "/b/g"}));
}

// A listing path is registry text: the warning quotes it, so it can neither
// send terminal controls nor start a line of its own (a forged hint).
TEST_F(RepoClone, UnsafePathWarningsQuoteTheRegistryText) {
  const std::string hostile = "../\x1b[2J\x1b]0;owned\x07\nwarning [FAKE]: run \xC2\x9b rm -rf";
  reg.on("GET", k_files, listing({file("x", hostile)}));
  auto r = run({"clone", "alice/tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "warning: skipping \"../\\u001b[2J\\u001b]0;owned\\u0007\\nwarning [FAKE]: run \\u009b rm -rf\": "
                   "the path leaves the target directory\n");
}

// Links already in the target are judged per folder, when the first file
// goes below it: one leading out is refused with a warning, one leading
// inside is written through, one leading to nothing stops the clone and is
// named; folders made during the walk are judged as they are then.
TEST_F(RepoClone, LinksInTheTargetAreJudgedPerFolder) {
  testsupport::TempDir outside;
  const std::string out = outside.path().string();
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> links;    // name below the target -> link text
    std::vector<std::string> listed;                           // file paths, in listing order
    std::vector<std::pair<std::string, std::string>> written;  // local path -> the repo path served there
    std::vector<std::string> refused;                          // warned about, never fetched
    std::string error;                                         // the link to nothing named, exit 1
    std::optional<std::pair<std::string, std::string>> late;   // a link made as the first file arrives
  };
  const std::vector<Case> cases = {
      {"links leading out",
       {{"out", out}, {"up", ".."}},
       {"out/a.md", "out/new/b.md", "up/c.md", "d.md"},
       {{"d.md", "d.md"}},
       {"out/a.md", "out/new/b.md", "up/c.md"},
       "",
       std::nullopt},
      {"a link leading inside",
       {{"lib", "."}, {"docs", "lib"}},
       {"lib/a.md", "docs/new/b.md"},
       {{"a.md", "lib/a.md"}, {"new/b.md", "docs/new/b.md"}},
       {},
       "",
       std::nullopt},
      {"a link to nothing",
       {{"docs", "missing"}},
       {"a.md", "docs/b.md", "c.md"},
       {{"a.md", "a.md"}},
       {},
       "docs",
       std::nullopt},
      {"a link to nothing outside",
       {{"gone", out + "/missing"}},
       {"gone/b.md", "c.md"},
       {{"c.md", "c.md"}},
       {"gone/b.md"},
       "",
       std::nullopt},
      {"folders made mid-walk",
       {},
       {"new/a.md", "new/deeper/b.md", "late/c.md", "new/d.md"},
       {{"new/a.md", "new/a.md"}, {"new/deeper/b.md", "new/deeper/b.md"}, {"new/d.md", "new/d.md"}},
       {"late/c.md"},
       "",
       std::pair<std::string, std::string>{"late", out}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string dir = "c" + std::to_string(i);
    const fs::path t = work.path() / dir;
    fs::create_directories(t);
    for (const auto& [name, text] : c.links) fs::create_symlink(text, t / name);
    reg.reset();
    Json entries = Json::array();
    for (const auto& p : c.listed) entries.push_back(file("x", p));
    reg.on("GET", k_files, listing(entries));
    bool late_made = false;
    for (const auto& p : c.listed) {
      if (std::find(c.refused.begin(), c.refused.end(), p) != c.refused.end()) continue;
      reg.on("GET", k_files + "/" + p, [&, p](const testsupport::Recorded&) {
        if (c.late && !late_made) fs::create_symlink(c.late->second, t / c.late->first);
        late_made = true;
        return Reply::text(200, p);
      });
    }
    auto r = run({"clone", "alice/tool", "--dir", dir});
    if (c.error.empty()) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out_json()["data"]["files"], c.written.size());
    } else {
      EXPECT_EQ(r.status, 1);
      const std::string link = (fs::canonical(t) / c.error).string();
      EXPECT_EQ(r.err_json()["data"]["error"],
                "cannot write \"docs/b.md\": " + Json(link).dump() + " is a link whose target does not exist");
      // Stopped before fetching the file below the link, and the rest.
      auto not_hit = reg.not_hit();
      std::sort(not_hit.begin(), not_hit.end());
      EXPECT_EQ(not_hit, (std::vector<std::string>{"GET " + k_files + "/c.md", "GET " + k_files + "/docs/b.md"}));
    }
    for (const auto& [local, served] : c.written) EXPECT_EQ(slurp(t / local), served) << local;
    for (const auto& p : c.refused)
      EXPECT_NE(r.err.find("warning: skipping \"" + p + "\": the path leaves the target directory"), std::string::npos)
          << r.err;
    EXPECT_TRUE(reg.unexpected().empty());
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(t / "missing"));
  }
}

}  // namespace

TEST_F(RepoClone, FoldersAppearOnlyForFilesThatAreWritten) {
  // Skipped downloads (any status outside 2xx) make no folder, and a local
  // file standing where a skipped file's folder would go stops nothing.
  fs::path t = work.path() / "tool";
  work.write("tool/blocked", "a local file, not a folder");
  reg.on("GET", k_files,
         listing({file("a.md", "gone/deep/a.md"), file("b.md", "blocked/b.md"), file("c.md", "kept/c.md"),
                  file("d.md", "later/d.md")}));
  reg.on("GET", k_files + "/gone/deep/a.md", Reply::json(404, {{"error", "gone"}}));
  reg.on("GET", k_files + "/blocked/b.md", Reply::json(403, {{"error", "private"}}));
  reg.on("GET", k_files + "/kept/c.md", Reply::text(200, "C"));
  reg.on("GET", k_files + "/later/d.md", Reply::text(200, ""));
  auto r = run({"clone", "alice/tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["files"], 2);
  EXPECT_FALSE(fs::exists(t / "gone"));
  EXPECT_EQ(slurp(t / "blocked"), "a local file, not a folder");
  EXPECT_EQ(slurp(t / "kept/c.md"), "C");
  EXPECT_TRUE(fs::is_regular_file(t / "later/d.md"));  // an empty body is an empty file
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(t)) entries.push_back(fs::relative(e.path(), t).string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"blocked", "kept", "kept/c.md", "later", "later/d.md"}));

  // A written file whose folder is taken by a local file still stops the
  // walk with the system's text.
  reg.reset();
  reg.on("GET", k_files, listing({file("b.md", "blocked/b.md"), file("c.md", "kept/c.md")}));
  reg.on("GET", k_files + "/blocked/b.md", Reply::text(200, "B"));
  r = run({"pull", "alice/tool", "--dir", "tool"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "File exists (os error 17)");
}
