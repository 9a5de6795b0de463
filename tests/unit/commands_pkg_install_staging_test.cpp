// Staging folders of the install: their names, the sweep of leftovers,
// the copy and swap, and the checks of a staged tree, on real folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>

#include "cli_runner.hpp"
#include "commands/pkg/install/staging.hpp"
#include "util/error.hpp"

namespace fs = std::filesystem;
using namespace commands::pkg::install;

using testsupport::touch;

TEST(PkgInstallStaging, StagingNameAndSweep) {
  testsupport::TempDir t;
  fs::path module = t.path() / "acme" / "tool";
  EXPECT_EQ(tmp_dir_for(module), t.path() / "acme" / ("tool.tmp-" + std::to_string(::getpid())));
  sweep_stale_tmp_dirs(module);  // the owner folder does not exist yet: nothing happens

  // Only "<slug>.tmp-<digits>" folders are stale; another package named
  // "tool.tmp-abc", a plain file and the module itself stay.
  for (const char* d : {"tool", "tool.tmp-17", "tool.tmp-abc", "tool.tmp-", "tool.tmp-12x", "toolbox.tmp-3"})
    fs::create_directories(t.path() / "acme" / d / "inner");
  touch(t.path() / "acme" / "tool.tmp-9");
  sweep_stale_tmp_dirs(module);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(t.path() / "acme")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"tool", "tool.tmp-abc", "tool.tmp-", "tool.tmp-12x", "toolbox.tmp-3",
                                         "tool.tmp-9"}));
}

// One sweep serves a whole command: the leftovers of every package in a
// folder come from that folder's one listing; a folder that could not be
// listed yet is listed again on its next sweep.
TEST(PkgInstallStaging, OneSweepServesEveryPackageOfACommand) {
  testsupport::TempDir t;
  StaleTmpSweep sweep;
  sweep.sweep(t.path() / "acme" / "tool");  // no owner folder yet
  for (const char* d : {"tool.tmp-17", "gadget.tmp-4", "gadget.tmp-x", "gadget.tmp-4.tmp-5", "other"})
    fs::create_directories(t.path() / "acme" / d / "inner");
  touch(t.path() / "acme" / "tool.tmp-3");
  auto left = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(t.path() / "acme")) names.insert(e.path().filename().string());
    return names;
  };
  sweep.sweep(t.path() / "acme" / "tool");
  EXPECT_EQ(left(),
            (std::set<std::string>{"gadget.tmp-4", "gadget.tmp-x", "gadget.tmp-4.tmp-5", "other", "tool.tmp-3"}));
  sweep.sweep(t.path() / "acme" / "gadget");
  EXPECT_EQ(left(), (std::set<std::string>{"gadget.tmp-x", "gadget.tmp-4.tmp-5", "other", "tool.tmp-3"}));
  sweep.sweep(t.path() / "acme" / "gadget.tmp-4");
  EXPECT_EQ(left(), (std::set<std::string>{"gadget.tmp-x", "other", "tool.tmp-3"}));
}

TEST(PkgInstallStaging, CopySwapAndStagedTreeChecks) {
  testsupport::TempDir t;
  touch(t.path() / "src" / "a" / "b.txt", "b");
  touch(t.path() / "outside.txt", "o");
  fs::create_symlink(t.path() / "outside.txt", t.path() / "src" / "linked.txt");
  touch(t.path() / "dest" / "keep.txt", "k");
  copy_dir_all(t.path() / "src", t.path() / "dest");
  EXPECT_EQ(testsupport::slurp(t.path() / "dest" / "a" / "b.txt"), "b");
  EXPECT_FALSE(fs::is_symlink(t.path() / "dest" / "linked.txt"));
  EXPECT_EQ(testsupport::slurp(t.path() / "dest" / "linked.txt"), "o");
  EXPECT_EQ(testsupport::slurp(t.path() / "dest" / "keep.txt"), "k");
  fs::create_directory_symlink(t.path() / "src" / "a", t.path() / "src" / "dirlink");
  EXPECT_THROW(copy_dir_all(t.path() / "src", t.path() / "dest2"), util::Error);

  // The swap replaces a folder or a link (not its target) in one step.
  fs::path module = t.path() / "mod";
  fs::create_directory_symlink(t.path() / "src", module);
  fs::path staging = tmp_dir_for(module);
  make_private_dir(staging);
  EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms(0700));
  touch(staging / "new.txt", "n");
  check_staged_tree(staging);
  EXPECT_NE(fs::status(staging).permissions() & fs::perms::others_read, fs::perms::none);
  swap_into_place(staging, module);
  EXPECT_FALSE(fs::is_symlink(module));
  EXPECT_EQ(testsupport::slurp(module / "new.txt"), "n");
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(t.path() / "src" / "a" / "b.txt"));

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  std::vector<Case> bad = {
      {"escaping link", [](const fs::path& d) { fs::create_symlink("../../etc", d / "l"); }},
      {"absolute link", [](const fs::path& d) { fs::create_symlink("/etc/passwd", d / "l"); }},
      {"fifo", [](const fs::path& d) { ::mkfifo((d / "p").c_str(), 0644); }},
      {"setuid",
       [](const fs::path& d) {
         touch(d / "s");
         fs::permissions(d / "s", fs::perms(04755));
       }},
  };
  for (const auto& c : bad) {
    fs::path s = t.path() / (std::string("case-") + c.what);
    make_private_dir(s);
    c.make(s);
    EXPECT_THROW(check_staged_tree(s), util::Error) << c.what;
  }
}
