// The pure steps of self-update and the file swap, on temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "cli_runner.hpp"
#include "commands/self_update/self_update.hpp"
#include "util/error.hpp"

namespace su = commands::self_update;
namespace fs = std::filesystem;
using testsupport::TempDir;

using testsupport::slurp;

namespace {

// newest_version reads the releases array and compares semantic versions. 1.1.0 beats 1.0.70,
// which beats 1.0.9, and a release beats its rc pre-releases. Between versions that differ only in
// build metadata, the later entry wins. Entries without a string version are skipped. No usable
// entry, a releases value that is not an array, or a top-level array gives nullopt.
TEST(SelfUpdateNewest, PicksGreatestAndLaterOfEquals) {
  struct Case {
    const char* body;
    std::optional<std::string> newest;
  };
  const Case cases[] = {
      {R"({"releases":[{"version":"1.0.70"},{"version":"1.1.0"},{"version":"1.0.9"}]})", "1.1.0"},
      {R"({"releases":[{"version":"1.1.0+a"},{"version":"1.1.0+b"}]})", "1.1.0+b"},
      {R"({"releases":[{"version":"2.0.0-rc.1"},{"version":"2.0.0"},{"version":"2.0.0-rc.2"}]})", "2.0.0"},
      {R"({"releases":[{"version":7},{"name":"x"},{"version":"0.1.0"}]})", "0.1.0"},
      {R"({"releases":[{"version":7},{"name":"x"}]})", std::nullopt},
      {R"({"releases":[]})", std::nullopt},
      {R"({"releases":"1.2.3"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([{"version":"9.9.9"}])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(su::newest_version(Json::parse(c.body)), c.newest) << c.body;
}

// Sorted names in a folder, used to prove that no temporary or sibling file is left beside the
// executable.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SelfUpdateFiles, ReplaceSwapsInAnExecutableAndLeavesNoSibling) {
  TempDir dir;
  // The old file has mode 0700, yet the result is checked for 0755, so the new mode does not come
  // from the old file.
  fs::path exe = dir.write("bin/tool", "old build", fs::perms(0700));
  su::replace_executable(exe, std::string("new\0build", 9));
  EXPECT_EQ(slurp(exe), std::string("new\0build", 9));
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // Masking with 07777 also covers the setuid, setgid and sticky bits, so none of them may be set.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(dir.path() / "bin" / "tool.new"));
  EXPECT_EQ(names_in(dir.path() / "bin"), std::vector<std::string>{"tool"});
}

// Two runs at once each write their own temporary: the executable ends up
// one build whole, never a mix, and neither run fails or leaves a file.
TEST(SelfUpdateFiles, ConcurrentReplacementsNeverShareATemporary) {
  TempDir dir;
  fs::path exe = dir.write("tool", "old build", fs::perms(0755));
  // Two 4 MiB builds of different bytes, large enough that a temporary shared by both runs would
  // show up as a mix.
  const std::string builds[] = {std::string(std::size_t{4} << 20, 'a'), std::string(std::size_t{4} << 20, 'b')};
  for (int round = 0; round < 4; ++round) {
    std::atomic<int> ready{0};
    std::string errors[2];
    auto replace = [&](int i) {
      // Each thread waits until both are ready, so the two replacements start together; four
      // rounds repeat the race.
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      try {
        su::replace_executable(exe, builds[i]);
      } catch (const util::Error& e) {
        errors[i] = e.what();
      }
    };
    std::thread first(replace, 0), second(replace, 1);
    first.join();
    second.join();
    EXPECT_EQ(errors[0], "") << round;
    EXPECT_EQ(errors[1], "") << round;
    const std::string now = slurp(exe);
    EXPECT_TRUE(now == builds[0] || now == builds[1]) << round << ": a mix of both builds";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tool"}) << round;
  }
}

TEST(SelfUpdateFiles, FailedRenameRemovesTheSiblingAndKeepsTheTarget) {
  TempDir dir;
  // A non-empty folder cannot be renamed over.
  fs::path exe = dir.path() / "tool";
  dir.write("tool/keep", "x");
  try {
    su::replace_executable(exe, "new build");
    ADD_FAILURE() << "rename over a folder succeeded";
  } catch (const util::Error& e) {
    // The first entry in the error chain names the failed step and the target: "replacing" for the
    // rename here, "writing" for the write in the next test.
    EXPECT_EQ(e.chain().front(), "replacing " + exe.string());
  }
  EXPECT_FALSE(fs::exists(dir.path() / "tool.new"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tool"});
  // The folder at the target and its content are left as they were.
  EXPECT_EQ(slurp(exe / "keep"), "x");
}

TEST(SelfUpdateFiles, FailedWriteNamesTheExecutable) {
  TempDir dir;
  const fs::path exe = dir.path() / "gone" / "tool";
  try {
    su::replace_executable(exe, "new build");
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const util::Error& e) {
    EXPECT_EQ(e.chain().front(), "writing " + exe.string());
  }
  // The missing folder is not created, so the temporary folder stays empty.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// A file, link or folder at the old fixed "<exe>.new" is someone else's now.
TEST(SelfUpdateFiles, SiblingThatIsNotOurFileIsNeitherFollowedNorRemoved) {
  TempDir dir;
  fs::path exe = dir.write("tool", "old build", fs::perms(0755));
  fs::path victim = dir.write("victim", "precious");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"symlink", [&] { fs::create_symlink(victim, dir.path() / "tool.new"); }},
      {"folder", [&] { fs::create_directory(dir.path() / "tool.new"); }},
  };
  for (const auto& c : cases) {
    // Clears the sibling made by the previous case, since replace_executable leaves it alone.
    fs::remove_all(dir.path() / "tool.new");
    c.make();
    su::replace_executable(exe, std::string("new build ") + c.what);
    // symlink_status does not follow a link, so this checks the sibling itself survived; victim's
    // unchanged content shows nothing was written through the symlink.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "tool.new"))) << c.what;
    EXPECT_EQ(slurp(exe), std::string("new build ") + c.what);
    EXPECT_EQ(slurp(victim), "precious") << c.what;
  }
}

}  // namespace
