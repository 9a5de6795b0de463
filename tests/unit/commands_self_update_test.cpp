// The pure steps of self-update and the file swap, on temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cli_runner.hpp"
#include "commands/self_update/self_update.hpp"
#include "util/error.hpp"

namespace su = commands::self_update;
namespace fs = std::filesystem;
using testsupport::TempDir;

using testsupport::slurp;

namespace {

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

TEST(SelfUpdateFiles, SiblingTakesTheNewExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/bin/vorn-rezo", "/opt/bin/vorn-rezo.new"},  {"/opt/bin/vorn.bin", "/opt/bin/vorn.new"},
      {"/opt/bin/vorn.tar.gz", "/opt/bin/vorn.tar.new"}, {"/opt/bin/.vorn", "/opt/bin/.vorn.new"},
      {"/opt/bin/vorn.new", "/opt/bin/vorn.new.new"},
  };
  for (const auto& [exe, sibling] : cases) EXPECT_EQ(su::new_file_path(exe), fs::path(sibling)) << exe;
}

TEST(SelfUpdateFiles, ReplaceSwapsInAnExecutableAndLeavesNoSibling) {
  TempDir dir;
  fs::path exe = dir.write("bin/tool", "old build", fs::perms(0700));
  su::replace_executable(exe, std::string("new\0build", 9));
  EXPECT_EQ(slurp(exe), std::string("new\0build", 9));
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(dir.path() / "bin" / "tool.new"));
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
    EXPECT_EQ(e.chain().front(), "replacing " + exe.string());
  }
  EXPECT_FALSE(fs::exists(dir.path() / "tool.new"));
  EXPECT_EQ(slurp(exe / "keep"), "x");
}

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
    fs::remove_all(dir.path() / "tool.new");
    c.make();
    try {
      su::replace_executable(exe, "new build");
      ADD_FAILURE() << c.what;
    } catch (const util::Error& e) {
      EXPECT_EQ(e.chain().front(), "writing " + (dir.path() / "tool.new").string()) << c.what;
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "tool.new"))) << c.what;
    EXPECT_EQ(slurp(exe), "old build") << c.what;
    EXPECT_EQ(slurp(victim), "precious") << c.what;
  }
}

}  // namespace
