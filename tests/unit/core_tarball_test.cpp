/*
 * Tests build_tarball end to end: which files go into the gzip tar, their order and modes, how
 * skills folders and media are split out, where the output goes and which targets are refused, and
 * how write failures and killed packs end. Archives are read back with archive_fixture::read_tgz,
 * and with the system tar when one is on PATH. manifest and build supply a default slug, version
 * and options so each test states only what differs.
 */
#include "core/tarball.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <random>

#include "archive_fixture.hpp"
#include "cli_runner.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/process.hpp"

using namespace core::tarball;
using core::manifest::Manifest;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {
// Keys in extra override or add to the default slug and version. "package.json" is the path label
// handed to Manifest.
Manifest manifest(const Json& extra = Json::object()) {
  Json doc = {{"slug", "tool"}, {"version", "1.0.0"}};
  for (const auto& [k, v] : extra.items()) doc[k] = v;
  return Manifest{"package.json", doc};
}

// The slug and version are fixed at tool and 1.0.0, matching manifest's defaults.
BuiltTarball build(const TempDir& d, const fs::path& out, const Manifest& m = manifest(), TarballOptions o = {}) {
  return build_tarball(d.path(), "tool", "1.0.0", m, out, o);
}
}  // namespace

TEST(Tarball, MembersTiersAndModes) {
  TempDir d, out;
  d.write("package.json", "{}");
  d.write("README.md", "# r");
  d.write("install.sh", "#!/bin/sh\n", fs::perms(0755));
  d.write("dev-skills/build/SKILL.md", "s");
  d.write("publish-skills/rel/SKILL.md", "s");
  d.write("dev-skills-not/x", "x");
  auto built = build(d, out.path() / "t.tgz");
  auto members = archive_fixture::read_tgz(built.path);
  // Members come in byte order, so "README.md" precedes "dev-skills-not". Only the exact
  // dev-skills/ and publish-skills/ folders are split off; dev-skills-not ships.
  EXPECT_EQ(archive_fixture::names(members),
            (std::vector<std::string>{"./README.md", "./dev-skills-not/x", "./install.sh", "./package.json"}));
  // Indexes follow the sorted names: install.sh keeps 0755 and package.json is stored as 0644.
  EXPECT_EQ(members[2].perm, 0755u);
  EXPECT_EQ(members[3].perm, 0644u);
  EXPECT_EQ(members[0].content, "# r");
  EXPECT_EQ(built.split.dev_skills, std::vector<std::string>{"dev-skills/build/SKILL.md"});
  EXPECT_EQ(built.split.publish_skills, std::vector<std::string>{"publish-skills/rel/SKILL.md"});
  EXPECT_TRUE(built.split.excluded_media.empty());
}

TEST(Tarball, GnuTarListsTheSameMembers) {
  if (!util::on_path("tar")) GTEST_SKIP();
  TempDir d, out;
  d.write("package.json", "{}");
  d.write("bin/tool", "#!/bin/sh\n", fs::perms(0755));
  // A path over 100 bytes does not fit a plain tar header, so the system tar must be able to read
  // the extension record used for it.
  d.write("deep/er/long-" + std::string(120, 'n') + ".txt", "long names need an extension record");
  auto built = build(d, out.path() / "t.tgz");
  auto r = util::run_process({"tar", "tzf", built.path.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "./bin/tool\n./deep/er/long-" + std::string(120, 'n') + ".txt\n./package.json\n");
  auto v = util::run_process({"tar", "tvzf", built.path.string()});
  // The first verbose line is bin/tool, which must list as executable.
  EXPECT_EQ(v.out.rfind("-rwxr-xr-x ", 0), 0u) << v.out;
}

TEST(Tarball, NamesAreStoredExactly) {
  TempDir d, out;
  d.write("package.json", "{}");
  // A backslash sequence and a newline are stored byte-for-byte, not interpreted or escaped.
  d.write("\\056env", "not a dotfile");
  d.write("line\nfeed", "newline in a name");
  auto members = archive_fixture::read_tgz(build(d, out.path() / "t.tgz").path);
  EXPECT_EQ(archive_fixture::names(members),
            (std::vector<std::string>{"./\\056env", "./line\nfeed", "./package.json"}));
}

TEST(Tarball, MediaExclusion) {
  Json hero = {{"hero", {{"path", "./docs/hero.png"}, {"screenshot", "screenshots/hero.png"}}}};
  struct Case {
    TarballOptions opts;
    std::vector<std::string> shipped;
    std::vector<std::string> excluded;
  };
  for (const Case& c : {
           // The first flag ships all media. The second keeps only the hero-referenced files and
           // excludes other media. With both false, even the hero files are excluded. Both lists
           // come out sorted.
           Case{{false, false},
                {"docs/guide.md", "package.json"},
                {"clip.webm", "demo.MP4", "docs/hero.png", "screenshots/a.png", "screenshots/hero.png"}},
           Case{{true, false},
                {"clip.webm", "demo.MP4", "docs/guide.md", "docs/hero.png", "package.json", "screenshots/a.png",
                 "screenshots/hero.png"},
                {}},
           Case{{false, true},
                {"docs/guide.md", "docs/hero.png", "package.json", "screenshots/hero.png"},
                {"clip.webm", "demo.MP4", "screenshots/a.png"}},
       }) {
    TempDir d, out;
    for (const char* p : {"package.json", "demo.MP4", "clip.webm", "screenshots/a.png", "screenshots/hero.png",
                          "docs/hero.png", "docs/guide.md"})
      d.write(p, "m");
    auto built = build(d, out.path() / "t.tgz", manifest(hero), c.opts);
    EXPECT_EQ(built.split.shipped, c.shipped);
    EXPECT_EQ(built.split.excluded_media, c.excluded);
  }
}

TEST(Tarball, IsExcludedMediaRules) {
  std::vector<std::string> hero = {"intro.mp4", "screenshots/h.png"};
  // The third argument spares hero paths. Extensions match case-insensitively (".MoV"). The
  // screenshots folder is matched case-sensitively and only at the top level, and the bare name
  // "screenshots" counts too.
  EXPECT_FALSE(is_excluded_media("intro.mp4", hero, true));
  EXPECT_TRUE(is_excluded_media("intro.mp4", hero, false));
  EXPECT_TRUE(is_excluded_media("a/b.MoV", hero, true));
  EXPECT_TRUE(is_excluded_media("screenshots", hero, false));
  EXPECT_FALSE(is_excluded_media("Screenshots/x.png", hero, false));
  EXPECT_FALSE(is_excluded_media("docs/screenshots/x.png", hero, false));
  // Only the named keys are read. Repeated leading "./" is stripped, non-string values are
  // skipped, and a non-object input yields nothing.
  EXPECT_EQ(hero_asset_paths(Json{{"path", "././a.png"}, {"screenshot", 3}}, {"path", "screenshot"}),
            std::vector<std::string>{"a.png"});
  EXPECT_TRUE(hero_asset_paths(Json("x"), {"path"}).empty());
}

TEST(Tarball, NothingToShipWritesNothing) {
  TempDir d, out;
  // Only media and skills exist, so nothing is left to ship. The error must be raised without
  // creating any output file.
  d.write("screenshots/a.png", "m");
  d.write("dev-skills/x/SKILL.md", "s");
  try {
    build(d, out.path() / "t.tgz");
    FAIL();
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "nothing to package: no files matched after applying excludes / the 'files' whitelist (dev-skills/ and "
              "publish-skills/ never ship). Check your package.json 'files' field and .vornignore.");
  }
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(Tarball, ReplacesAnExistingOutputAndDefaultsToTheTempFolder) {
  TempDir d, out;
  d.write("package.json", "{}");
  // A 100000-byte file already sits at the target. The check below requires it to be replaced and
  // no temporary sibling to remain in the folder.
  auto target = out.write("t.tgz", std::string(100000, 'z'));
  auto built = build(d, target);
  EXPECT_EQ(archive_fixture::names(archive_fixture::read_tgz(target)), std::vector<std::string>{"./package.json"});
  EXPECT_LT(fs::file_size(target), 1000u);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(out.path()), {}), std::vector<fs::path>{target});

  ::setenv("TMPDIR", out.path().c_str(), 1);
  // Without an output path, the archive goes to TMPDIR as vorn-wiki-<pid>-…my-tool-1.2.0.tgz. 17
  // is the length of "my-tool-1.2.0.tgz".
  auto defaulted = build_tarball(d.path(), "my-tool", "1.2.0", manifest(), std::nullopt, {});
  ::unsetenv("TMPDIR");
  EXPECT_EQ(defaulted.path.parent_path(), out.path());
  std::string name = defaulted.path.filename().string();
  EXPECT_EQ(name.rfind("vorn-wiki-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 17), "my-tool-1.2.0.tgz");
}

TEST(Tarball, RefusesToOverwriteAPackageFile) {
  // Aiming the output at a file of the package being packed must fail and leave that file's bytes
  // unchanged.
  for (const char* victim : {"package.json", "src/main.c"}) {
    TempDir d;
    d.write("package.json", "{\"slug\": \"tool\"}");
    d.write("src/main.c", "int main;");
    std::string before = util::read_file(d.path() / victim);
    try {
      build(d, d.path() / victim);
      ADD_FAILURE() << victim;
    } catch (const util::Error& e) {
      EXPECT_NE(std::string(e.what()).find("refusing to write the tarball"), std::string::npos) << e.what();
    }
    EXPECT_EQ(util::read_file(d.path() / victim), before) << victim;
  }
}

TEST(Tarball, LinkedReadmeShipsAsALinkAndAVanishedFileFailsCleanly) {
  TempDir d, out;
  d.write("package.json", "{}");
  d.write("docs/README.md", "readme");
  fs::create_symlink("docs/README.md", d.path() / "README.md");
  // An empty "files" whitelist still ships package.json and the README. The README symlink is
  // stored as a link whose content is its target text.
  auto members = archive_fixture::read_tgz(build(d, out.path() / "t.tgz", manifest({{"files", Json::array()}})).path);
  ASSERT_EQ(archive_fixture::names(members), (std::vector<std::string>{"./package.json", "./README.md"}));
  EXPECT_EQ(members[1].type, static_cast<unsigned>(AE_IFLNK));
  EXPECT_EQ(members[1].content, "docs/README.md");

  // A name that cannot be found on disk (not valid UTF-8) fails with its path.
  TempDir bad;
  bad.write("package.json", "{}");
  // A name with a byte that is not valid UTF-8 shows up in the error with a replacement character,
  // and no partial archive is left.
  bad.write("bad\xff", "x");
  try {
    build(bad, out.path() / "u.tgz");
    FAIL();
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("packing bad\xEF\xBF\xBD: No such file", 0), 0u) << e.what();
  }
  EXPECT_FALSE(fs::exists(out.path() / "u.tgz"));
}

namespace {
// Content gzip cannot shrink, so the archive is as large as the file.
std::string noise(std::size_t size) {
  // A fixed seed keeps the bytes the same on every run, and random bytes do not compress, so 1 MiB
  // of them outgrows the 64 KiB limit.
  std::mt19937 gen(7);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A file-size limit stands in for a full disk: writes past it fail.
const rlim_t k_small_limit = 64 * 1024;
}  // namespace

TEST(Tarball, AFailedWriteIsReportedAsTheWriteError) {
  TempDir d, out;
  d.write("package.json", "{}");
  d.write("blob.bin", noise(1 << 20));
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
  // process. The handler and limit are restored before any expectation runs.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = k_small_limit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::string what;
  try {
    build(d, out.path() / "t.tgz");
  } catch (const util::Error& e) {
    what = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  // The message must name the write and the system error, and must not contain the word "changed".
  EXPECT_EQ(what.rfind("writing tarball ", 0), 0u) << what;
  EXPECT_NE(what.find("File too large"), std::string::npos) << what;
  EXPECT_EQ(what.find("changed"), std::string::npos) << what;
  // A failed write must not leave a partial or temporary file in the output folder.
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(Tarball, APackKilledWhileWritingLeavesNothingTheNextPackShips) {
  TempDir d;
  d.write("package.json", "{}");
  d.write("blob.bin", noise(1 << 20));
  const fs::path target = d.path() / "tool-1.0.0.tgz";  // where pack puts it by default
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Core dumps are off so the expected kill writes nothing. SIGXFSZ is left at its default so
    // the pack dies mid-write instead of seeing an error.
    rlimit none{0, 0}, small{k_small_limit, k_small_limit};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::signal(SIGXFSZ, SIG_DFL);
    try {
      build(d, target);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the first pack was meant to be killed";
  // The output sits in the package folder itself. The second pack must ship only the package's own
  // files, with nothing left by the killed pack.
  auto members = archive_fixture::names(archive_fixture::read_tgz(build(d, target).path));
  EXPECT_EQ(members, (std::vector<std::string>{"./blob.bin", "./package.json"}));
}
