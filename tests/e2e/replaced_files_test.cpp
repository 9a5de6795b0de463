// What the verbs that replace a file in the user's folders leave there: the
// old file's permission bits and nothing more, and none of the temporary
// files that killed runs of the same target left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "commands/request.hpp"
#include "registry_test.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Reply;
using testsupport::slurp;

struct ReplacedFiles : testsupport::RegistryTest {
  testsupport::TempDir work;
  // The folder every verb writes into.
  fs::path dir() const { return work.path() / "out"; }
};

// Writes `name` below dir() with the registry's bytes "fetched" (or a
// local verb's own), and returns how the verb ended.
using Verb = std::function<testsupport::RunResult(ReplacedFiles&, const std::string& name)>;

testsupport::RunResult release_download(ReplacedFiles& t, const std::string& name) {
  t.reg.reset();
  t.reg.on("GET", "/api/packages/alice/tool/1.0.0/assets",
           Reply::json(200, {{"assets", {{{"filename", name}, {"download_url", "/dl/a"}, {"sha256", "x"}}}}}));
  t.reg.on("GET", "/dl/a", Reply::text(200, "fetched"));
  return t.sb.run_here({"release", "download", "alice/tool", "1.0.0", "--out", t.dir().string(), "--json"});
}

testsupport::RunResult repo(ReplacedFiles& t, const std::string& verb, const std::string& name) {
  t.reg.reset();
  const std::string files = "/api/pages/alice/tool/files";
  t.reg.on("GET", files, Reply::json(200, {{"files", {{{"name", name}, {"path", name}, {"type", "file"}}}}}));
  t.reg.on("GET", commands::req::path(files + "/{}", {commands::req::RepoPath{name}}), Reply::text(200, "fetched"));
  return t.sb.run_here({"repo", verb, "alice/tool", "--dir", t.dir().string(), "--json"});
}

testsupport::RunResult clone(ReplacedFiles& t, const std::string& name) {
  return repo(t, "clone", name);
}

testsupport::RunResult pull(ReplacedFiles& t, const std::string& name) {
  return repo(t, "pull", name);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST_F(ReplacedFiles, NoVerbHandsSetIdBitsToNewBytes) {
  const std::string before = R"({"name": "tool", "version": "1.0.0"})";
  struct Case {
    const char* what;
    std::string file;
    Verb verb;
  };
  const Case cases[] = {
      {"release download", "tool", release_download},
      {"repo clone", "tool", clone},
      {"repo pull", "tool", pull},
      {"pkg version", "package.json",
       [](ReplacedFiles& t, const std::string&) {
         return t.sb.run_here({"pkg", "version", "patch", "--json"}, "", t.dir());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir());
    const fs::path file = work.write("out/" + c.file, before, fs::perms(06755));
    ASSERT_EQ(mode_of(file), 06755u);
    auto r = c.verb(*this, c.file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(file), before);
    EXPECT_EQ(mode_of(file), 0755u);
  }
}

TEST_F(ReplacedFiles, ADownloadTakesAwayWhatKilledRunsOfItsTargetLeft) {
  const std::pair<const char*, Verb> verbs[] = {
      {"release download", release_download},
      {"repo clone", clone},
      {"repo pull", pull},
  };
  // The second name is longer than the 32 bytes a temporary name keeps of it.
  for (const std::string name : {"report.pdf", "tool-with-a-rather-long-name-linux-x64.tar.gz"}) {
    const std::string head = "." + name.substr(0, 32);
    const std::string own = head + ".vorn-rezo-tmp-";
    // Another target's leftover, a name the writer never makes, and a
    // person's own files, however alike, stay.
    const std::set<std::string> kept = {
        ".other.bin.vorn-rezo-tmp-a1B2c3",
        own + "a1B2c3d",
        head + ".tmp-backup",
        head + ".tmp-v2copy",
        head + ".tmp-abcdef",  // the shape of an older writer's
        ".hidden",
    };
    for (const auto& [what, verb] : verbs) {
      SCOPED_TRACE(std::string(what) + " " + name);
      fs::remove_all(dir());
      work.write("out/" + own + "a1B2c3", "half of an earlier download");
      work.write("out/" + own + "Zz9Yy8", "and of another");
      for (const auto& file : kept) work.write("out/" + file, "kept");
      auto r = verb(*this, name);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(slurp(dir() / name), "fetched");
      std::set<std::string> left = kept;
      left.insert(name);
      EXPECT_EQ(names_in(dir()), left);
    }
  }
}

}  // namespace
