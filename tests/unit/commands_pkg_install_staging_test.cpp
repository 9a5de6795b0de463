// Staging folders, script containment and skill names of the install
// engine, on real temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>

#include "cli_runner.hpp"
#include "commands/pkg/install/scripts.hpp"
#include "commands/pkg/install/skills.hpp"
#include "commands/pkg/install/staging.hpp"
#include "util/error.hpp"

namespace fs = std::filesystem;
using namespace commands::pkg::install;

namespace {

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

}  // namespace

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
      {"setuid", [](const fs::path& d) { touch(d / "s"); fs::permissions(d / "s", fs::perms(04755)); }},
  };
  for (const auto& c : bad) {
    fs::path s = t.path() / (std::string("case-") + c.what);
    make_private_dir(s);
    c.make(s);
    EXPECT_THROW(check_staged_tree(s), util::Error) << c.what;
  }
}

TEST(PkgInstallStaging, ScriptPathsStayInsideTheModule) {
  testsupport::TempDir t;
  fs::path module = t.path() / "prefix" / "acme" / "tool";
  touch(module / "install.sh");
  touch(module / "sub" / "setup.sh");
  touch(t.path() / "prefix" / "acme" / "tool-evil" / "x.sh");
  fs::create_symlink(t.path() / "prefix" / "acme" / "tool-evil" / "x.sh", module / "via-link.sh");
  struct Case {
    std::string text;
    bool inside;
  };
  std::vector<Case> cases = {
      {"install.sh", true},       {"./install.sh", true},      {"././sub/setup.sh", true},
      {"missing.sh", true},       {"../outside.sh", false},    {"sub/../../tool/install.sh", false},
      {"/etc/passwd", false},     {".//etc/passwd", false},    {"../tool-evil/x.sh", false},
      {"via-link.sh", false},     {"", false},
  };
  for (const auto& c : cases) {
    auto p = contained_script_path(module, c.text);
    EXPECT_EQ(p.has_value(), c.inside) << c.text;
  }
}

TEST(PkgInstallStaging, SkillNamesAndDelivery) {
  for (const char* bad : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(is_skill_name(bad)) << bad;
  EXPECT_TRUE(is_skill_name("alpha"));
  EXPECT_EQ(recorded_skills(Json::parse(R"({"delivered_skills": ["a", "", ".", "..", "x/y", 3, "b"]})")),
            (std::vector<std::string>{"a", "b"}));

  testsupport::TempDir t;
  fs::path pkg = t.path() / "pkg";
  fs::path root = t.path() / "skills";
  touch(pkg / "skills" / "gamma" / "SKILL.md");
  touch(pkg / "skills" / "beta" / "SKILL.md");
  touch(pkg / "skills" / "alpha" / "SKILL.md");
  touch(pkg / "skills" / "notes" / "README.md");  // no SKILL.md: not a skill
  touch(root / "beta" / "SKILL.md", "someone else's");
  touch(root / "old" / "SKILL.md");
  touch(root / "gamma" / "stale.txt");
  auto r = reconcile_component_skills(pkg, root, {"gamma", "old", "gone"});
  EXPECT_EQ(r.delivered, (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(r.collisions, (std::vector<std::string>{"beta"}));
  EXPECT_EQ(r.removed, (std::vector<std::string>{"gone", "old"}));
  EXPECT_EQ(testsupport::slurp(root / "beta" / "SKILL.md"), "someone else's");
  EXPECT_FALSE(fs::exists(root / "gamma" / "stale.txt"));
  EXPECT_FALSE(fs::exists(root / "old"));
  auto hs = skill_reconcile_hints("acme/kit", r);
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[0].message, "skill 'beta' already exists and wasn't delivered by acme/kit; left it untouched");
  EXPECT_EQ(hs[1].message, "acme/kit installed 2 skill(s) to ~/.claude/skills: alpha, gamma");
  EXPECT_EQ(hs[2].message, "acme/kit removed 2 skill(s) this version dropped: gone, old");

  // Names that are not one plain piece never remove anything.
  remove_delivered_skills(root, {"", ".", "..", "alpha"});
  EXPECT_TRUE(fs::exists(root));
  EXPECT_TRUE(fs::exists(root / "beta"));
  EXPECT_FALSE(fs::exists(root / "alpha"));
}
