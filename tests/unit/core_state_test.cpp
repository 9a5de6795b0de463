// The install prefix, the state files and the install lock.
#include "core/state.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <new>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_runner.hpp"
#include "commands/pkg/install/pipeline.hpp"
#include "core/crypto.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

// The process environment, handed to posix_spawnp so the spawned sleep gets the same variables.
extern char** environ;

namespace fs = std::filesystem;
namespace state = core::state;

using testsupport::slurp;

namespace {

// Sets or unsets environment variables for one test and restores them.
class ScopedEnv {
public:
  // Only the first set() of a name records its original value, so later sets in the same test do
  // not overwrite what the destructor restores. A nullopt value unsets the variable.
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // Each touched variable goes back to its recorded value, or is unset if it was absent.
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

private:
  // nullopt marks a variable that was unset before the test touched it.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Points RADARAV_PREFIX at a fresh temporary folder and clears VORN_REZO_PREFIX, so every state
// path lands under pfx. env is declared after tmp and is therefore destroyed first: the variables
// are restored before the folder goes.
struct StateTest : ::testing::Test {
  testsupport::TempDir tmp;
  ScopedEnv env;
  fs::path pfx;
  void SetUp() override {
    pfx = tmp.path() / "pfx";
    env.set("RADARAV_PREFIX", pfx.string());
    env.set("VORN_REZO_PREFIX", std::nullopt);
  }
};

struct ChildResult {
  // Stays -1 when the pipe cannot be made and no child runs.
  int status = -1;
  std::string err;
};

// Runs `fn` in a forked child whose standard error is captured.
ChildResult in_child(const std::function<void()>& fn) {
  // The pipe carries the child's standard error back. Its write end is redirected onto fd 2 and
  // then closed, so the parent's read loop ends once the child and anything still holding that end
  // have exited.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // An escaping exception becomes exit status 3. _exit skips static destructors and the test
    // framework's exit handling in the forked copy.
    try {
      fn();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult r;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // Follows the shell convention: a normal exit gives its code, and death by signal gives 128 plus
  // the signal, e.g. SIGKILL gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

}  // namespace

// RADARAV_PREFIX wins over VORN_REZO_PREFIX. A set but empty value still counts, and a value that
// is not valid Unicode counts as unset. With neither set, the prefix is HOME/project/vorn_modules.
TEST_F(StateTest, PrefixResolutionOrder) {
  struct Case {
    std::optional<std::string> radarav, vorn;
    fs::path expected;
  };
  const fs::path home = tmp.path() / "home";
  // HOME points into the temporary folder so the fallback path is predictable.
  env.set("HOME", home.string());
  for (const Case& c : {
           Case{"/a", "/b", "/a"},
           Case{std::nullopt, "/b", "/b"},
           Case{"", "/b", ""},                         // empty wins: every state path becomes relative
           Case{std::string("\xFF\xFE"), "/b", "/b"},  // not Unicode: as if unset
           Case{std::nullopt, std::nullopt, home / "project" / "vorn_modules"},
       }) {
    env.set("RADARAV_PREFIX", c.radarav);
    env.set("VORN_REZO_PREFIX", c.vorn);
    EXPECT_EQ(state::prefix(), c.expected) << c.radarav.value_or("<unset>");
  }
}

TEST_F(StateTest, ModuleAndCachePaths) {
  using O = std::optional<std::string>;
  // An empty or absent owner adds no owner folder. The cache name joins owner and slug with "__"
  // and appends "-version.tgz".
  EXPECT_EQ(state::module_dir_for(O("acme"), "tool"), pfx / "acme" / "tool");
  EXPECT_EQ(state::module_dir_for(O(""), "tool"), pfx / "tool");
  EXPECT_EQ(state::module_dir_for(std::nullopt, "tool"), pfx / "tool");
  EXPECT_EQ(state::cached_tarball_path(O("acme"), "tool", "1.2.0"), pfx / ".cache" / "acme__tool-1.2.0.tgz");
  EXPECT_EQ(state::cached_tarball_path(O(""), "tool", "1.2.0"), pfx / ".cache" / "tool-1.2.0.tgz");
  EXPECT_FALSE(fs::exists(pfx));  // computing paths creates nothing
}

TEST_F(StateTest, UnsafeNamePiecesAreRefused) {
  using O = std::optional<std::string>;
  struct Case {
    O owner;
    std::string slug;
    std::string version;
  };
  // Refused: an empty name, ".", "..", a slash, or an embedded NUL. That string is built with an
  // explicit length of 5 so the NUL survives. The owner gets the same checks.
  for (const Case& c : {
           Case{O("acme"), "", "1.0.0"},
           Case{O("acme"), ".", "1.0.0"},
           Case{O("acme"), "..", "1.0.0"},
           Case{O("acme"), "a/b", "1.0.0"},
           Case{O("acme"), std::string("to\0ol", 5), "1.0.0"},
           Case{O(".."), "tool", "1.0.0"},
           Case{O("."), "tool", "1.0.0"},
           Case{O("a/.."), "tool", "1.0.0"},
           Case{std::nullopt, "..", "1.0.0"},
       }) {
    EXPECT_THROW(state::module_dir_for(c.owner, c.slug), util::Error) << c.owner.value_or("") << " " << c.slug;
    EXPECT_THROW(state::cached_tarball_path(c.owner, c.slug, c.version), util::Error) << c.slug;
  }
  // The version is part of the cache file name, so it is checked for path pieces too.
  for (const char* version : {"..", ".", "1/../../x", "../1"})
    EXPECT_THROW(state::cached_tarball_path(O("acme"), "tool", version), util::Error) << version;
  // Dots inside a name are fine.
  EXPECT_NO_THROW(state::cached_tarball_path(O("a.b"), "..tool", "1.0.0-rc.1"));
  EXPECT_FALSE(fs::exists(pfx));
}

TEST_F(StateTest, NamesThatWouldLandOnThePrefixsOwnEntriesAreRefused) {
  using O = std::optional<std::string>;
  struct Case {
    O owner;
    std::string slug;
    bool refused;
  };
  // Refused: names that equal the prefix's own entries (.installed.json, .lock.json,
  // .install.lock, .cache), the owner ".cache", and names ending in ".tmp-" plus digits after some
  // stem. "tool.tmp-", "tool.tmp-1a" and ".tmp-1" lack one of those parts and are allowed.
  for (const Case& c : {
           Case{std::nullopt, ".installed.json", true},
           Case{std::nullopt, ".lock.json", true},
           Case{std::nullopt, ".install.lock", true},
           Case{std::nullopt, ".cache", true},
           Case{std::nullopt, ".installed.json.tmp-x1", true},
           Case{O(".cache"), "registry-keys.json", true},
           Case{O(".cache"), "x", true},
           Case{O("acme"), "tool.tmp-12", true},
           Case{std::nullopt, "tool.tmp-7", true},
           Case{O("acme.tmp-3"), "tool", true},
           // Dots elsewhere, and names merely like a staging folder, are fine.
           Case{O("acme"), ".hidden", false},
           Case{O("a.b"), "tool", false},
           Case{O("acme"), "tool.tmp-", false},
           Case{O("acme"), "tool.tmp-1a", false},
           Case{O("acme"), ".tmp-1", false},
       }) {
    SCOPED_TRACE(c.owner.value_or("") + " " + c.slug);
    if (c.refused) {
      EXPECT_THROW(state::module_dir_for(c.owner, c.slug), util::Error);
      EXPECT_THROW(state::cached_tarball_path(c.owner, c.slug, "1.0.0"), util::Error);
    } else {
      EXPECT_NO_THROW(state::module_dir_for(c.owner, c.slug));
    }
  }
}

TEST_F(StateTest, AModuleFolderNeverHoldsOrSitsInsideAnotherPackagesFolder) {
  using O = std::optional<std::string>;
  // Keys are package names. A null owner means no owner folder. The "linked" record has neither
  // owner nor slug, yet the cases below still treat a folder named linked as taken.
  const Json installed = Json::parse(R"({
    "acme/tool": {"owner": "acme", "slug": "tool"},
    "acme/lib": {"owner": "acme", "slug": "lib"},
    "solo": {"owner": null, "slug": "solo"},
    "linked": {"version": "linked"}
  })");
  struct Case {
    std::string name;
    O owner;
    std::string slug;
    std::string error;  // empty: allowed
  };
  // Conflicts are checked in both directions: a new folder replacing an owner folder that holds
  // installed packages, a new folder nested inside an installed package's folder, and the same
  // owner/slug recorded under another key.
  for (const Case& c : {
           Case{"acme/tool", O("acme"), "tool", ""},  // its own record
           Case{"acme/new", O("acme"), "new", ""},
           Case{"acme", std::nullopt, "acme",
                "would replace the owner folder of the installed packages acme/tool, acme/lib"},
           Case{"solo/x", O("solo"), "x", "would lie inside the folder of the installed package solo"},
           Case{"linked/x", O("linked"), "x", "would lie inside the folder of the installed package linked"},
           Case{"other/tool", O("acme"), "tool", "is the folder of the installed package acme/tool"},
       }) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      EXPECT_NO_THROW(state::check_module_place(installed, c.name, c.owner, c.slug));
      continue;
    }
    try {
      state::check_module_place(installed, c.name, c.owner, c.slug);
      ADD_FAILURE() << "not refused";
    } catch (const util::Error& e) {
      // Only a substring is checked, so the surrounding wording of the message may change.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // An installed value that is not an object yields no conflicts.
  EXPECT_NO_THROW(state::check_module_place(Json::array(), "acme", std::nullopt, "acme"));
}

TEST_F(StateTest, SavedStateHasExactBytes) {
  // The file is written with two-space indentation and no trailing newline, and .cache is created
  // alongside it.
  state::save_installed(Json::parse(R"({"a": 1})"));
  EXPECT_EQ(slurp(pfx / ".installed.json"), "{\n  \"a\": 1\n}");
  EXPECT_TRUE(fs::is_directory(pfx / ".cache"));
  Json lock = Json::object();
  lock["resolved"] = Json::array();
  lock["generatedAt"] = "2024-03-05T07:08:09.045Z";
  state::save_lock(lock);
  // Keys keep insertion order: resolved comes before generatedAt.
  EXPECT_EQ(slurp(pfx / ".lock.json"), "{\n  \"resolved\": [],\n  \"generatedAt\": \"2024-03-05T07:08:09.045Z\"\n}");
  // Only the two files and the cache: no temporary sibling left behind.
  std::set<std::string> names;
  // Listing the prefix catches any temporary file a save left beside its target.
  for (const auto& e : fs::directory_iterator(pfx)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".cache", ".installed.json", ".lock.json"}));
}

TEST_F(StateTest, SaveReplacesTheFileWholeInsteadOfRewritingItInPlace) {
  state::save_installed(Json::parse(R"({"old": true})"));
  // A second name for the old file: an in-place rewrite would change it too.
  fs::create_hard_link(pfx / ".installed.json", tmp.path() / "old-copy");
  state::save_installed(Json::parse(R"({"new": true})"));
  EXPECT_EQ(slurp(tmp.path() / "old-copy"), "{\n  \"old\": true\n}");
  EXPECT_EQ(slurp(pfx / ".installed.json"), "{\n  \"new\": true\n}");
}

TEST_F(StateTest, LoadingToleratesMissingAndBrokenFiles) {
  // With no files at all, the installed state is an empty object and the lock is absent.
  EXPECT_EQ(state::load_installed(), Json::object());
  EXPECT_FALSE(state::load_lock());
  fs::create_directories(pfx);
  struct Case {
    const char* text;
    std::optional<Json> parsed;
  };
  // Unparseable text, trailing content and an empty file all read as absent. Trailing whitespace
  // is fine, and a non-object such as [1] is returned as it is.
  for (const Case& c : {Case{"{not json", std::nullopt}, Case{"{} trailing", std::nullopt}, Case{"", std::nullopt},
                        Case{"{\"a\": 1}\n\n", Json::parse(R"({"a": 1})")}, Case{"[1]", Json::parse("[1]")}}) {
    util::write_file_atomic(pfx / ".installed.json", c.text);
    util::write_file_atomic(pfx / ".lock.json", c.text);
    EXPECT_EQ(state::load_installed(), c.parsed.value_or(Json::object())) << c.text;
    EXPECT_EQ(state::load_lock(), c.parsed) << c.text;
  }
}

TEST_F(StateTest, StateFilesThatAreNoPlainFilesReadAsAbsent) {
  fs::create_directories(pfx);
  // A FIFO would block a plain read, and /dev/zero reached through a symlink never ends. Both read
  // as absent, so loading must look at what the name resolves to before reading it.
  ASSERT_EQ(::mkfifo((pfx / ".installed.json").c_str(), 0600), 0);  // would block a plain read
  fs::create_symlink("/dev/zero", pfx / ".lock.json");              // would never end
  EXPECT_EQ(state::load_installed(), Json::object());
  EXPECT_FALSE(state::load_lock());
}

TEST_F(StateTest, ASaveCutShortIsSweptByTheNextInstall) {
  state::save_installed(Json::parse(R"({"kept": true})"));
  fs::create_directories(pfx / ".cache");
  // Saves whose process was killed before the rename: never committed,
  // never cleaned up.
  for (const fs::path& file : {pfx / ".installed.json", pfx / ".lock.json", core::crypto::pin_file_path()}) {
    // Placement new into static storage means the AtomicFile's destructor never runs, as if the
    // process had died before renaming. The storage is reused on each pass.
    alignas(util::AtomicFile) static unsigned char storage[sizeof(util::AtomicFile)];
    // Closing the descriptor by hand mimics the process exiting with the temporary file still on
    // disk.
    auto* cut = new (storage) util::AtomicFile(file);
    cut->write("{\"half\":");
    ::close(cut->fd());
  }
  // Lists both the prefix and .cache, where leftovers may sit.
  auto names = [&] {
    std::set<std::string> out;
    for (const fs::path& dir : {pfx, pfx / ".cache"})
      for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  };
  // Five entries: .installed.json, .cache, and the three uncommitted temporary files.
  ASSERT_EQ(names().size(), 5u) << "three leftovers beside .installed.json and .cache";
  // The sweep must remove the leftovers but leave the committed .installed.json intact.
  commands::pkg::install::sweep_interrupted_leftovers();
  EXPECT_EQ(names(), (std::set<std::string>{".cache", ".installed.json"}));
  EXPECT_EQ(state::load_installed(), Json::parse(R"({"kept": true})"));
}

TEST(StateSwapRemove, MovesTheLastEntryIntoTheFreedSlot) {
  struct Case {
    const char* before;
    const char* key;
    bool removed;
    const char* after;
  };
  for (Case c : {
           // Removing "b" from a,b,c,d moves the last entry "d" into b's slot, giving a,d,c.
           // Removing the last key just drops it. A missing key or a non-object returns false and
           // leaves the value unchanged.
           Case{R"({"a":1,"b":2,"c":3,"d":4})", "b", true, R"({"a":1,"d":4,"c":3})"},
           Case{R"({"a":1,"b":2,"c":3})", "c", true, R"({"a":1,"b":2})"},
           Case{R"({"a":1,"b":2,"c":3})", "a", true, R"({"c":3,"b":2})"},
           Case{R"({"a":1})", "a", true, R"({})"},
           Case{R"({"a":1})", "z", false, R"({"a":1})"},
           Case{R"([1,2])", "a", false, R"([1,2])"},
       }) {
    Json j = Json::parse(c.before);
    EXPECT_EQ(state::swap_remove(j, c.key), c.removed) << c.before;
    EXPECT_EQ(j.dump(), c.after) << c.before;
  }
}

TEST(StateTime, FormatsUtcWithMilliseconds) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  for (Case c : {
           // Times before 1970 clamp to the epoch. Nanoseconds are truncated to milliseconds:
           // 45999999 gives .045, not .046. Years past 9999 print five digits.
           Case{0, 0, "1970-01-01T00:00:00.000Z"},
           Case{-5, 999999999, "1970-01-01T00:00:00.000Z"},  // before 1970 counts as the epoch
           Case{1709622489, 45999999, "2024-03-05T07:08:09.045Z"},
           Case{951782400, 1000000, "2000-02-29T00:00:00.001Z"},
           Case{1748770200, 250000000, "2025-06-01T09:30:00.250Z"},
           Case{253402300799, 999000000, "9999-12-31T23:59:59.999Z"},
           Case{253402300800, 0, "10000-01-01T00:00:00.000Z"},
       }) {
    EXPECT_EQ(state::format_iso8601(c.seconds, c.nanos), c.text) << c.seconds;
  }
  // 24 is the length of "YYYY-MM-DDTHH:MM:SS.mmmZ".
  EXPECT_EQ(state::now_iso8601().size(), 24u);
}

TEST_F(StateTest, SecondLockWaitsForTheFirstHolderToExit) {
  // The first holder keeps the lock until the test lets it go, and only
  // after the second one has said it is waiting.
  int ready[2], release[2], err[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const fs::path first_done = tmp.path() / "first-done";
  pid_t first = ::fork();
  if (first == 0) {
    // The first child takes the lock, reports it, waits for the release byte, and writes
    // first_done before exiting, so the second child can prove it got the lock only afterwards.
    state::acquire_install_lock();
    ::write(ready[1], "L", 1);
    char c;
    ::read(release[0], &c, 1);
    util::write_file_atomic(first_done, "");
    ::_exit(0);
  }
  char c = 0;
  // The second child is started only once the first really holds the lock.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  ASSERT_EQ(::pipe(err), 0);  // made after the first fork: only the second child can hold it open
  pid_t second = ::fork();
  if (second == 0) {
    ::dup2(err[1], 2);
    state::acquire_install_lock();
    ::_exit(fs::exists(first_done) ? 0 : 5);  // it got the lock only after the first had finished
  }
  ::close(err[1]);
  const std::string notice = "waiting for another vorn-wiki install to finish...\n";
  std::string seen;
  // Reads one byte at a time, only up to the notice's length. Waiting for EOF here would hang,
  // because the second child is blocked on the lock until the first is released.
  while (seen.size() < notice.size()) {
    ssize_t n = ::read(err[0], &c, 1);
    if (n <= 0) break;
    seen += c;
  }
  EXPECT_EQ(seen, notice);
  ::write(release[1], "R", 1);
  std::string rest;
  while (::read(err[0], &c, 1) == 1) rest += c;
  int st1 = 0, st2 = 0;
  ::waitpid(first, &st1, 0);
  ::waitpid(second, &st2, 0);
  EXPECT_EQ(rest, "");  // the notice is printed once
  EXPECT_TRUE(WIFEXITED(st2) && WEXITSTATUS(st2) == 0) << st2;
  // The lock file stays behind as an empty regular file; only the lock on it matters.
  EXPECT_TRUE(fs::is_regular_file(pfx / ".install.lock"));
  EXPECT_EQ(fs::file_size(pfx / ".install.lock"), 0u);
  for (int fd : {ready[0], ready[1], release[0], release[1], err[0]}) ::close(fd);
}

TEST_F(StateTest, RepeatedLockInOneProcessIsSilent) {
  auto r = in_child([] {
    // The second acquire in one process must neither block on its own lock nor print the waiting
    // notice.
    state::acquire_install_lock();
    state::acquire_install_lock();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(StateTest, ChildProcessesDoNotInheritTheLock) {
  // The holder starts a long-lived program (like a daemon an install script
  // leaves behind) and exits; the next install must not wait for it.
  fs::path pid_file = tmp.path() / "daemon.pid";
  // The holder starts a five-second sleep and exits at once. The next acquire must not wait for
  // that sleep, so the lock must not pass to spawned programs.
  auto holder = in_child([&] {
    state::acquire_install_lock();
    pid_t daemon = 0;
    char sleep_arg[] = "sleep";
    char secs[] = "5";
    char* argv[] = {sleep_arg, secs, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // The sleep's standard streams go to /dev/null so it does not keep in_child's stderr pipe
    // open; otherwise in_child itself would wait five seconds.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&quiet, fd, "/dev/null", O_RDWR, 0);
    if (::posix_spawnp(&daemon, "sleep", &quiet, nullptr, argv, environ) != 0) ::_exit(4);
    util::write_file_atomic(pid_file, std::to_string(daemon));
  });
  ASSERT_EQ(holder.status, 0);
  pid_t daemon = std::stoi(slurp(pid_file));

  // Two seconds is well under the sleep's five, so inheriting the lock would be noticed.
  auto start = std::chrono::steady_clock::now();
  auto next = in_child([] { state::acquire_install_lock(); });
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(daemon, SIGKILL);
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err, "");
  EXPECT_LT(took, 2.0);
}

// A process that runs several commands in turn gives the lock up after
// each, as a command's own process does when it exits.
TEST_F(StateTest, AReleasedLockIsFreeForTheNextHolder) {
  auto r = in_child([this] {
    // Opens a separate descriptor and tries a non-blocking flock. A separate open is a separate
    // open file description, so this conflicts with a lock held by the same process. Exit codes 4,
    // 5 and 6 name the step that failed.
    auto free_now = [this] {
      int fd = ::open((pfx / ".install.lock").c_str(), O_WRONLY | O_CLOEXEC);
      bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) ::close(fd);
      return free;
    };
    state::acquire_install_lock();
    if (free_now()) ::_exit(4);
    state::release_install_lock();
    if (!free_now()) ::_exit(5);
    state::release_install_lock();  // nothing held: nothing to do
    state::acquire_install_lock();  // taken again, without a notice
    if (free_now()) ::_exit(6);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(StateTest, UnopenableLockFileWarnsAndGoesOn) {
  // Opening a folder for writing fails with EISDIR. acquire_install_lock must warn in this exact
  // form and return normally.
  fs::create_directories(pfx / ".install.lock");  // a folder cannot be opened for writing
  auto r = in_child([] { state::acquire_install_lock(); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "warning: could not open the install lock (" + (pfx / ".install.lock").string() +
                       "): Is a directory (os error 21). Continuing without it; concurrent installs may interleave.\n");
}
