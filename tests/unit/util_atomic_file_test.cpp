// The one atomic writer: what it replaces (links followed, modes kept),
// which names it handles, commit against clean-up, and the sweep of what a
// killed writer left behind.
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <set>

#include "cli_runner.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;

// What the writer puts between the target's name and the unique letters.
const std::string mark = ".vorn-rezo-tmp-";

util::AtomicFile::Options with_mode(mode_t mode, bool force = false) {
  util::AtomicFile::Options o;
  o.new_mode = mode;
  o.force_mode = force;
  return o;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// An AtomicFile whose process was killed mid-write: never committed, never
// cleaned up.
void abandon(const fs::path& path, const std::string& bytes) {
  alignas(util::AtomicFile) static unsigned char storage[sizeof(util::AtomicFile)];
  auto* file = new (storage) util::AtomicFile(path);
  file->write(bytes);
  ::close(file->fd());  // the kernel closes it for a killed process; the file stays
}

TEST(AtomicFile, ReplacesWhatALinkPointsAtAndKeepsTheLink) {
  testsupport::TempDir dir;
  const fs::path real = dir.write("store/package.json", "{}\n", fs::perms(0640));
  fs::create_directory(dir.path() / "proj");
  fs::create_symlink("../store/package.json", dir.path() / "proj" / "package.json");
  fs::create_symlink("package.json", dir.path() / "proj" / "chained.json");  // a link to a link
  util::write_file_atomic(dir.path() / "proj" / "chained.json", "{\"v\":1}\n");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "proj" / "package.json"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "proj" / "chained.json"));
  EXPECT_EQ(slurp(real), "{\"v\":1}\n");
  EXPECT_EQ(mode_of(real), 0640u);
  // Nothing is left in either folder.
  EXPECT_EQ(names_in(dir.path() / "store"), std::set<std::string>{"package.json"});
  EXPECT_EQ(names_in(dir.path() / "proj"), (std::set<std::string>{"package.json", "chained.json"}));
  // A link that leads nowhere yet: the file appears where it points.
  fs::create_symlink("made-later.txt", dir.path() / "dangling");
  util::write_file_atomic(dir.path() / "dangling", "now");
  EXPECT_EQ(slurp(dir.path() / "made-later.txt"), "now");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
}

TEST(AtomicFile, ModesOfReplacedAndNewFiles) {
  testsupport::TempDir dir;
  const mode_t fresh = 0666 & ~util::process_umask();
  struct Case {
    const char* what;
    std::optional<mode_t> existing;  // the file's mode before, or none
    util::AtomicFile::Options options;
    mode_t after;
  };
  const std::vector<Case> cases = {
      {"new file", std::nullopt, {}, fresh},
      {"new private file", std::nullopt, with_mode(0600), 0600},
      {"executable kept", 0755, {}, 0755},
      {"private file kept", 0600, {}, 0600},
      {"kept over a new mode", 0640, with_mode(0600), 0640},
      {"forced over an existing mode", 0600, with_mode(0755, true), 0755},
      // Only the permission bits carry over to new bytes.
      {"set-user-ID and set-group-ID dropped", 06755, {}, 0755},
      {"set-user-ID dropped over a new mode", 04700, with_mode(0600), 0700},
      {"sticky bit dropped", 01644, {}, 0644},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path p = dir.path() / ("f" + std::to_string(n++));
    if (c.existing) {
      dir.write(p.filename().string(), "old");
      ASSERT_EQ(::chmod(p.c_str(), *c.existing), 0);
    }
    util::AtomicFile f(p, c.options);
    f.write("new");
    f.commit();
    EXPECT_EQ(slurp(p), "new") << c.what;
    EXPECT_EQ(mode_of(p), c.after) << c.what;
  }
}

TEST(AtomicFile, EveryValidNameUpTo255Bytes) {
  testsupport::TempDir dir;
  const std::string multibyte = "\xc3\xa9";  // a cut of the name must not split it
  for (const std::string& name : {std::string(255, 'n'), std::string(243, 'n'), "." + std::string(254, 'd'),
                                  std::string(31, 'x') + multibyte + std::string(100, 'y')}) {
    util::write_file_atomic(dir.path() / name, "ok");
    EXPECT_EQ(slurp(dir.path() / name), "ok") << name.size();
    fs::remove(dir.path() / name);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AtomicFile, OnlyCommitReplacesTheDestructorOnlyCleansUp) {
  testsupport::TempDir dir;
  const fs::path p = dir.write("state.json", "before");
  {
    util::AtomicFile f(p);
    f.write("half of ");
    f.write("it");
    EXPECT_EQ(slurp(p), "before");  // nothing seen before commit
  }
  EXPECT_EQ(slurp(p), "before");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.json"});
  {
    util::AtomicFile f(p);
    f.write("streamed ");
    f.write("whole");
    f.commit();
  }
  EXPECT_EQ(slurp(p), "streamed whole");
  // A rename that fails (over a folder that is not empty) leaves the target
  // and no temporary file.
  dir.write("folder/keep", "x");
  try {
    util::write_file_atomic(dir.path() / "folder", "x");
    ADD_FAILURE() << "replaced a folder";
  } catch (const util::Error& e) {
    EXPECT_EQ(e.chain().size(), 1u) << e.what();  // the system's text alone
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"state.json", "folder"}));
  // A fixed temporary path that is not a plain file is not written through.
  fs::create_symlink(p, dir.path() / "fixed.new");
  util::AtomicFile::Options fixed;
  fixed.temp_path = dir.path() / "fixed.new";
  EXPECT_THROW(util::AtomicFile(dir.path() / "other", fixed), util::Error);
  EXPECT_EQ(slurp(p), "streamed whole");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "fixed.new"));
}

TEST(AtomicFile, TheSweepRemovesWhatAKilledWriterLeftAndNothingElse) {
  testsupport::TempDir dir;
  const fs::path installed = dir.write(".installed.json", "{}");
  const fs::path lock = dir.path() / ".lock.json";  // never written whole yet
  const fs::path other = dir.write("notes.json", "{}");
  abandon(installed, "{\"half\":");
  abandon(lock, "{");
  abandon(other, "[");
  std::vector<std::string> leftovers;
  for (const auto& name : names_in(dir.path()))
    if (name.find(mark) != std::string::npos) leftovers.push_back(name);
  ASSERT_EQ(leftovers.size(), 3u);
  // One dot in front, also for a dot-named target.
  EXPECT_EQ(leftovers[0].rfind(".installed.json.vorn-rezo-tmp-", 0), 0u) << leftovers[0];
  dir.write(".installed.json.vorn-rezo-tmp-folder/x", "a folder named like one stays");
  dir.write(".installed.json.vorn-rezo-tmp-", "too short to be one");
  dir.write(".installed.json.vorn-rezo-tmp-abcdefg", "too long to be one");
  // A writer still at work keeps its file, though its name is one of them.
  util::AtomicFile live(installed);
  live.write("{\"live\":");

  util::remove_atomic_leftovers(installed);
  util::remove_atomic_leftovers(lock);
  std::set<std::string> left = names_in(dir.path());
  EXPECT_EQ(left.count(".installed.json"), 1u);
  EXPECT_EQ(left.count(".installed.json.vorn-rezo-tmp-folder"), 1u);
  EXPECT_EQ(left.count(".installed.json.vorn-rezo-tmp-"), 1u);
  EXPECT_EQ(left.count(".installed.json.vorn-rezo-tmp-abcdefg"), 1u);
  EXPECT_EQ(left.count("notes.json"), 1u);
  EXPECT_EQ(left.size(), 7u);  // and notes.json's own leftover, and the live writer's file
  live.commit();
  EXPECT_EQ(slurp(installed), "{\"live\":");
}

// Two names sharing their first 32 bytes share the temporary prefix: a
// commit told to sweep takes what killed writers of either left, never a
// live writer's file, and nothing of other names.
TEST(AtomicFile, ACommitToldToSweepKeepsLiveWritersFiles) {
  testsupport::TempDir dir;
  const std::string head(32, 'a');
  const fs::path target = dir.path() / (head + "-linux.tar.gz");
  const fs::path sibling = dir.path() / (head + "-darwin.tar.gz");
  abandon(target, "half");
  abandon(sibling, "half");
  abandon(dir.path() / "other.bin", "half");
  util::AtomicFile sibling_live(sibling);
  sibling_live.write("sibling");
  const std::set<std::string> before = names_in(dir.path());
  ASSERT_EQ(before.size(), 4u);

  util::AtomicFile::Options plain;
  plain.remove_leftovers = false;
  util::AtomicFile quiet(target, plain);
  quiet.write("v1");
  quiet.commit();
  std::set<std::string> after_plain = before;
  after_plain.insert(target.filename().string());
  EXPECT_EQ(names_in(dir.path()), after_plain);

  util::AtomicFile::Options sweeping;
  sweeping.remove_leftovers = true;
  util::AtomicFile file(target, sweeping);
  file.write("v2");
  file.commit();
  std::set<std::string> left = names_in(dir.path());
  EXPECT_EQ(left.size(), 3u);  // the target, the live sibling's file, other.bin's leftover
  EXPECT_EQ(left.count(target.filename().string()), 1u);
  EXPECT_EQ(slurp(target), "v2");
  sibling_live.commit();
  EXPECT_EQ(slurp(sibling), "sibling");
  left = names_in(dir.path());
  EXPECT_EQ(left.size(), 3u);
  EXPECT_EQ(left.count(sibling.filename().string()), 1u);
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& n) { return n.rfind(".other.bin" + mark, 0) == 0; }),
            1);
}

// A person's files beside the target stay, however much they look like a
// temporary file; only names the writer makes are swept.
TEST(AtomicFile, ACommitsSweepTakesOnlyTheWritersOwnNames) {
  testsupport::TempDir dir;
  const fs::path target = dir.path() / "report.pdf";
  struct Case {
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {".report.pdf.tmp-backup", true},
      {".report.pdf.tmp-v2copy", true},
      {".report.pdf.tmp-abcdef", true},             // the shape of an older writer's
      {".report.pdf.vorn-rezo-tmp-abcde", true},    // a letter short
      {".report.pdf.vorn-rezo-tmp-abcdefg", true},  // a letter too many
      {".report.pdf.vorn-rezo-tmp-abc-ef", true},   // not only letters and digits
      {"report.pdf.vorn-rezo-tmp-abcdef", true},    // no dot in front
      {".report.pdf.vorn-rezo-tmp-a1B2c3", false},  // named as a writer names it, and held by none
  };
  std::set<std::string> kept = {target.filename().string()};
  for (const auto& c : cases) {
    dir.write(c.name, "a person's");
    if (c.kept) kept.insert(c.name);
  }
  abandon(target, "half");
  ASSERT_EQ(names_in(dir.path()).size(), std::size(cases) + 1);

  util::AtomicFile::Options sweeping;
  sweeping.remove_leftovers = true;
  util::AtomicFile file(target, sweeping);
  file.write("whole");
  file.commit();
  EXPECT_EQ(names_in(dir.path()), kept);
  EXPECT_EQ(slurp(target), "whole");
}

// A clone writes many files into one folder: the sweeps after its commits
// list the folder once, until the process forgets it (a command's process
// simply ends).
TEST(AtomicFile, SweepsAfterCommitsListAFolderOnce) {
  testsupport::TempDir dir;
  util::AtomicFile::Options sweeping;
  sweeping.remove_leftovers = true;
  auto commit = [&](const std::string& name) {
    util::AtomicFile f(dir.path() / name, sweeping);
    f.write(name);
    f.commit();
  };
  auto leftovers = [&] {
    std::set<std::string> out;
    for (const auto& name : names_in(dir.path()))
      if (name.find(mark) != std::string::npos) out.insert(name.substr(0, name.find(mark)));
    return out;
  };
  abandon(dir.path() / "b", "half");
  commit("a");  // lists the folder
  EXPECT_EQ(leftovers(), std::set<std::string>{".b"});
  abandon(dir.path() / "c", "half");  // after the listing
  commit("b");
  commit("c");
  EXPECT_EQ(leftovers(), std::set<std::string>{".c"});
  util::forget_listed_folders();
  commit("c");
  EXPECT_EQ(leftovers(), std::set<std::string>{});
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a", "b", "c"}));
}

// Processes writing one folder at once, each sweeping after its commits as
// a fresh process would (its listing forgotten every round): none may take
// another's finished temporary before that one is renamed, for the same
// target nor for a sibling whose name shares the temporary prefix.
TEST(AtomicFile, ConcurrentWritersSweepingOneFolderAllCommit) {
  const std::string head(32, 'h');
  struct Case {
    const char* what;
    std::vector<std::string> names;  // the children take them in turn
  };
  const Case cases[] = {
      {"one target", {"asset.bin"}},
      {"names sharing their first 32 bytes", {head + "-linux.tar.gz", head + "-darwin.tar.gz"}},
  };
  constexpr int children = 6;
  constexpr int rounds = 150;
  const std::string body(4096, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
      const fs::path target = dir.path() / c.names[static_cast<std::size_t>(i) % c.names.size()];
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Never back into gtest: the child only counts its failed rounds.
        int failed = 0;
        for (int r = 0; r < rounds; ++r) {
          try {
            util::forget_listed_folders();
            util::AtomicFile::Options o;
            o.sync = false;
            o.remove_leftovers = true;
            util::AtomicFile f(target, o);
            f.write(body);
            f.commit();
          } catch (...) {
            ++failed;
          }
        }
        ::_exit(std::min(failed, 255));
      }
      pids.push_back(pid);
    }
    int failed = 0;
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      failed += WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    EXPECT_EQ(failed, 0) << "failed rounds of " << children * rounds;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>(c.names.begin(), c.names.end()));
    for (const auto& name : c.names) EXPECT_EQ(slurp(dir.path() / name), body) << name;
  }
}

}  // namespace
