/*
 * Tests the ignore rules and the file walk that uses them. translate_line turns one ignore line
 * into a regex plus negate and dir_only flags, and parse_rules and is_ignored apply a rule list to
 * a path. collect_files walks a package folder using those rules, built-in skip lists and the
 * manifest's files whitelist. plain and with_files build minimal manifests, and touch creates
 * files holding "x". The last test compares the walk with git's own list of untracked files.
 */
#include "core/ignore.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "cli_runner.hpp"
#include "core/manifest.hpp"
#include "core/tarball.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

using namespace core::ignore;
using core::manifest::Manifest;
using core::tarball::collect_files;
using testsupport::TempDir;

namespace {
Manifest plain() {
  return Manifest{"package.json", Json::object()};
}
Manifest with_files(const char* files_json) {
  return Manifest{"package.json", Json{{"files", Json::parse(files_json)}}};
}
// The default argument is a manifest with no files field.
std::vector<std::string> collect(const TempDir& d, const Manifest& m = plain()) {
  return collect_files(d.path(), m);
}
void touch(const TempDir& d, std::initializer_list<const char*> paths) {
  for (const char* p : paths) d.write(p, "x");
}
}  // namespace

TEST(IgnoreTranslate, Lines) {
  struct Case {
    const char* line;
    const char* expr;
    bool negate;
    bool dir_only;
  };
  // A trailing slash sets dir_only, and a leading slash anchors the pattern with ^. Otherwise
  // (^|/) lets the name match at any depth. * and ? stay within one segment, and ** becomes .*.
  // Regex metacharacters are escaped. Trailing spaces, CR and the multi-byte ending of the x case
  // are dropped, while leading spaces and a # after them are kept.
  for (Case c :
       {Case{"build/", "(^|/)build($|/)", false, true}, Case{"/build", "^build($|/)", false, false},
        Case{"docs/*.md", "^docs/[^/]*\\.md($|/)", false, false}, Case{"**/cache", "^.*cache($|/)", false, false},
        Case{"a/**/b", "^a/.*b($|/)", false, false}, Case{"!keep?.txt", "(^|/)keep[^/]\\.txt($|/)", true, false},
        Case{"  #x", "(^|/)  #x($|/)", false, false}, Case{"x   \r", "(^|/)x($|/)", false, false},
        Case{"a+b(c)[d]{e}|^$", "(^|/)a\\+b\\(c\\)\\[d\\]\\{e\\}\\|\\^\\$($|/)", false, false},
        Case{"x\xE3\x80\x80", "(^|/)x($|/)", false, false}, Case{"!/top/", "^top($|/)", true, true}}) {
    auto t = translate_line(c.line);
    ASSERT_TRUE(t) << c.line;
    EXPECT_EQ(t->expression, c.expr) << c.line;
    EXPECT_EQ(t->negate, c.negate) << c.line;
    EXPECT_EQ(t->dir_only, c.dir_only) << c.line;
  }
  // Blank lines, comments, and lines that leave no pattern once ! and slashes are removed give no
  // rule.
  for (const char* skipped : {"", "   ", "# comment", "!", "/", "!/", "//"})
    EXPECT_FALSE(translate_line(skipped)) << skipped;
}

TEST(IgnoreTest, LastMatchWinsAndDirOnlyRulesSkipFiles) {
  struct Case {
    const char* rules;
    const char* path;
    bool is_dir;
    bool ignored;
  };
  // Later rules override earlier ones. A dir_only rule skips a file of that name but matches paths
  // beneath a matched folder, as build/x shows. A bare * never ignores a top-level README,
  // readme.* or LICENSE, but catches them in subfolders or, for LICENSE, with a suffix.
  for (Case c : {Case{"build/", "build", true, true}, Case{"build/", "build", false, false},
                 Case{"build/", "a/build", true, true}, Case{"build\n!build/", "build", true, false},
                 Case{"build\n!build/", "build/x", false, true}, Case{"*.txt\n!keep.txt", "keep.txt", false, false},
                 Case{"!keep.txt\n*.txt", "keep.txt", false, true}, Case{"*", "README.md", false, false},
                 Case{"*", "readme.PRIVATE.html", false, false}, Case{"*", "docs/README.md", false, true},
                 Case{"*", "LICENSE", false, false}, Case{"*", "LICENSE.txt", false, true},
                 Case{"/build", "x/build", true, false}, Case{"docs/*.md", "docs/a.md", false, true},
                 Case{"docs/*.md", "docs/sub/a.md", false, false}, Case{"docs/*.md", "x/docs/a.md", false, false},
                 Case{"**/cache", "cache", true, true}, Case{"**/cache", "a/b/cache", false, true},
                 Case{"", "anything", false, false}}) {
    EXPECT_EQ(is_ignored(parse_rules(c.rules), c.path, c.is_dir), c.ignored) << c.rules << " / " << c.path;
  }
}

TEST(CollectFiles, WalkOrderIsSortedDepthFirst) {
  TempDir d;
  touch(d, {"b.txt", "b/c.txt", "a.txt", "README.md", "LICENSE", "B.md", "_x"});
  // Names are sorted within each folder, and a folder is entered where it falls, so folder b and
  // its c.txt come before b.txt. Upper case and _ sort before lower case.
  EXPECT_EQ(collect(d), (std::vector<std::string>{"B.md", "LICENSE", "README.md", "_x", "a.txt", "b/c.txt", "b.txt"}));
}

TEST(CollectFiles, SkipListsApplyWithoutRules) {
  TempDir d;
  // Every listed name is dropped by built-in rules with no ignore file present. This covers OS
  // metadata files in any letter case, tarballs at any depth, and folders such as node_modules at
  // any depth. .gitignore itself is kept.
  touch(d, {".vornignore", ".DS_Store", "._foo", "Thumbs.DB", "DESKTOP.INI", "pkg-1.0.0.tgz", "sub/x.tgz",
            "node_modules/a.js", ".git/config", "__MACOSX/x", ".radarav/x", ".radarav-build/x", "keep.js",
            "sub/node_modules/b.js", ".gitignore"});
  EXPECT_EQ(collect(d), (std::vector<std::string>{".gitignore", "keep.js"}));
}

TEST(CollectFiles, IgnoredFolderIsNeverEnteredAndLinksAreSkipped) {
  TempDir d;
  d.write(".gitignore", "out/\n!out/keep.txt\n");
  touch(d, {"out/keep.txt", "out/x", "src/a"});
  std::filesystem::create_symlink("src/a", d.path() / "link");
  std::filesystem::create_directory_symlink("src", d.path() / "dirlink");
  // The negation cannot bring back out/keep.txt because out/ is never walked. Links to both files
  // and folders are left out.
  EXPECT_EQ(collect(d), (std::vector<std::string>{".gitignore", "src/a"}));
}

TEST(CollectFiles, FilesWhitelist) {
  struct Case {
    const char* files;
    std::vector<std::string> want;
  };
  // With a whitelist, README.md and package.json always ship. ** matches any depth, *.js only the
  // top level, and a bare folder name matches nothing below it. Entries that are not strings are
  // skipped, and a files value that is not an array acts as no whitelist.
  for (const Case& c : {
           Case{R"(["src/**"])", {"README.md", "package.json", "src/a/b.js", "src/a/x.js", "src/x.js"}},
           Case{R"(["*.js"])", {"README.md", "package.json", "top.js"}},
           Case{R"(["docs"])", {"README.md", "package.json"}},
           Case{R"(["src/**/x.js"])", {"README.md", "package.json", "src/a/x.js"}},
           Case{R"([])", {"README.md", "package.json"}},
           Case{R"([1, null, "lib/c.js"])", {"README.md", "lib/c.js", "package.json"}},
           Case{R"("src/**")",
                {"README.md", "docs/d.md", "lib/c.js", "package.json", "src/a/b.js", "src/a/x.js", "src/x.js",
                 "top.js"}},
       }) {
    TempDir d;
    touch(d, {"README.md", "package.json", "src/a/b.js", "src/a/x.js", "src/x.js", "lib/c.js", "docs/d.md", "top.js"});
    EXPECT_EQ(collect(d, with_files(c.files)), c.want) << c.files;
  }
}

TEST(CollectFiles, AddBackBringsLinkedFilesButNeverFolders) {
  TempDir d;
  // LICENSE here is a folder, and README.md is a link to a file inside docs.
  touch(d, {"docs/README.md", "src/a.js", "LICENSE/inner.txt"});
  std::filesystem::create_symlink("docs/README.md", d.path() / "README.md");
  // Without a whitelist a linked readme is not collected.
  EXPECT_EQ(collect(d), (std::vector<std::string>{"LICENSE/inner.txt", "docs/README.md", "src/a.js"}));
  // With one it is appended; a folder named LICENSE is not (it would ship
  // its whole unfiltered content).
  EXPECT_EQ(collect(d, with_files(R"(["src/**"])")), (std::vector<std::string>{"src/a.js", "README.md"}));
}

// The subset of rules on which gitignore and these rules agree: plain
// names, *.ext, anchored names, dir/ and negations of files.
TEST(CollectFiles, AgreesWithGitOnTheCommonSubset) {
  if (!util::on_path("git")) GTEST_SKIP() << "git not installed";
  TempDir d, home;
  d.write(".gitignore",
          "# comment\n*.log\n!important.log\n/dist\nbuild/\ntmp\ncache/\n/docs/*.bak\nnotes.txt\n!keep/notes.txt\n");
  touch(d, {"a.log", "important.log", "sub/b.log", "dist/x", "sub/dist/y", "build/z", "sub/build/w", "tmp", "sub/tmp/q",
            "cache/c", "docs/a.bak", "docs/sub/b.bak", "notes.txt", "keep/notes.txt", "src/main.c", "sub/deep/file.txt",
            "build.txt"});
  // git runs with an empty environment and a private home, so no global or system ignore settings
  // change its answer.
  util::ProcessOptions opts;
  opts.cwd = d.path();
  opts.clean_env = true;
  opts.env = {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", home.path().string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  ASSERT_EQ(util::run_process({"git", "init", "-q"}, opts).status, 0);
  // Lists untracked files that the ignore files do not exclude, the same set collect must return.
  auto r = util::run_process({"git", "ls-files", "--others", "--exclude-standard"}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  auto git = util::split(util::trim(r.out), '\n');
  auto ours = collect(d);
  // Both lists are sorted because the two orders need not agree.
  std::sort(git.begin(), git.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, git);
}
