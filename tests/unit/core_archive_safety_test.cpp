/*
 * Exercises the archive safety checks from three sides: the path containment rule on its own,
 * assert_safe_archive on gzip tarballs the fixture builds from Member lists, and extract_archive
 * writing those members into a destination folder. The file, dir, link_to and hardlink helpers fix
 * each member's type and mode. verdict turns a check into either "ok" or the thrown message, so
 * whole tables of cases compare as strings. One case also checks a tarball written by the system
 * tar, so the checks are tried on that writer's headers too.
 */
#include "core/archive_safety.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive_fixture.hpp"
#include "cli_runner.hpp"
#include "core/paths.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/process.hpp"

using namespace core::archive_safety;
using archive_fixture::Member;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {
// No mode is given, so the Member's own default permission applies.
Member file(std::string name, std::string content = "x") {
  return Member{std::move(name), AE_IFREG, std::move(content)};
}
Member dir(std::string name) {
  return Member{std::move(name), AE_IFDIR, "", 0755};
}
Member link_to(std::string name, std::string target) {
  return Member{std::move(name), AE_IFLNK, std::move(target), 0777};
}
// For a hard link the content slot carries the target path, and the hardlink flag marks the member
// as a link rather than file data.
Member hardlink(std::string name, std::string target) {
  Member m{std::move(name), AE_IFREG, std::move(target)};
  m.hardlink = true;
  return m;
}

// Each call writes into its own temporary folder, so one case never sees another case's archive.
// Any util::Error becomes its message, so an accepted archive and every refusal compare as plain
// strings.
std::string verdict(const std::vector<Member>& members) {
  TempDir d;
  auto p = d.path() / "a.tgz";
  archive_fixture::write_tgz(p, members);
  try {
    assert_safe_archive(p);
    return "ok";
  } catch (const util::Error& e) {
    return e.what();
  }
}

// Prefix of every refusal. Each problem follows on its own line indented by two spaces, as the
// last Verdicts case shows with two problems.
const std::string k_refusal = "refusing to install unsafe tarball (path traversal / escaping link):\n  ";
}  // namespace

// Member names and link targets are judged by the one containment rule.
TEST(UnsafePath, Table) {
  struct Case {
    std::string path;
    bool unsafe;
  };
  // An empty path counts as contained. ".." is only unsafe as a whole segment, so "a..b/c" and
  // "..x" pass. Backslashes are not separators, so "a\\..\\b" is one name. A leading "/" or "~" is
  // an escape, and so is a trailing "/..". The NUL case is built with an explicit length of 3 so
  // the string keeps the NUL byte.
  for (const Case& c :
       {Case{"", false}, Case{"a/b", false}, Case{"./x", false}, Case{"a//b/", false}, Case{"a..b/c", false},
        Case{"..x", false}, Case{"a\\..\\b", false}, Case{"..", true}, Case{"a/../../x", true}, Case{"/etc", true},
        Case{"~root", true}, Case{std::string("a\0b", 3), true}, Case{"a/..", true}})
    EXPECT_EQ(core::paths::escapes(c.path), c.unsafe) << c.path;
}

TEST(AssertSafeArchive, Verdicts) {
  struct Case {
    std::vector<Member> members;
    std::string want;
  };
  for (const Case& c : {
           // Everything the checker must accept: a "./" root entry, nested files, a relative
           // symlink and a hard link that stay inside, and a name with dots inside a segment.
           Case{{dir("./"), file("./package.json"), file("./bin/tool"), link_to("./l", "sub/file"),
                 hardlink("./h", "./bin/tool"), file("a..b/c")},
                "ok"},
           Case{{file("./../evil")}, k_refusal + "member escapes package dir: ./../evil"},
           Case{{file("a/../../x")}, k_refusal + "member escapes package dir: a/../../x"},
           Case{{file("/abs")}, k_refusal + "member escapes package dir: /abs"},
           Case{{file("~/x")}, k_refusal + "member escapes package dir: ~/x"},
           Case{{link_to("./l", "../../etc")}, k_refusal + "symlink target escapes package dir: ../../etc"},
           Case{{link_to("./l", "/etc/passwd")}, k_refusal + "symlink target escapes package dir: /etc/passwd"},
           Case{{hardlink("./h", "../outside")}, k_refusal + "hardlink target escapes package dir: ../outside"},
           Case{{hardlink("./h", "/etc/shadow")}, k_refusal + "hardlink target escapes package dir: /etc/shadow"},
           // A name that looks like a listing's arrow cannot hide its real target.
           Case{{link_to("a -> b", "../../x")}, k_refusal + "symlink target escapes package dir: ../../x"},
           Case{{Member{"./fifo", AE_IFIFO, ""}}, k_refusal + "member is not a file, directory or link: ./fifo"},
           Case{{Member{"./dev", AE_IFCHR, ""}}, k_refusal + "member is not a file, directory or link: ./dev"},
           // Name problems come before link problems.
           Case{{link_to("./l", "/x"), file("../y")},
                k_refusal + "member escapes package dir: ../y\n  symlink target escapes package dir: /x"},
       })
    EXPECT_EQ(verdict(c.members), c.want);
}

// Seven escaping members give seven problems, but only the first five are listed. That shows as
// five newlines: one ends the prefix line and four join the problems. So ../e4 appears and ../e5
// does not.
TEST(AssertSafeArchive, ListsAtMostFiveProblems) {
  std::vector<Member> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(file("../e" + std::to_string(i)));
  std::string msg = verdict(seven);
  EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 5) << msg;
  EXPECT_NE(msg.find("../e4"), std::string::npos);
  EXPECT_EQ(msg.find("../e5"), std::string::npos);
}

// Garbage, a missing file and a gzip stream cut in half must each fail with one message naming the
// path, never with a partial verdict. The 5000-byte member gives the archive data for the cut to
// fall into.
TEST(AssertSafeArchive, UnreadableArchives) {
  TempDir d;
  auto junk = d.write("junk.tgz", "this is not a tarball");
  auto missing = d.path() / "missing.tgz";
  std::string content(5000, 'c');
  archive_fixture::write_tgz(d.path() / "whole.tgz", {file("./a", content)});
  std::string whole = util::read_file(d.path() / "whole.tgz");
  auto truncated = d.write("cut.tgz", whole.substr(0, whole.size() / 2));
  for (const auto& p : {junk, missing, truncated}) {
    try {
      assert_safe_archive(p);
      // Reached only if no error was thrown.
      ADD_FAILURE() << p;
    } catch (const util::Error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot inspect tarball " + p.string());
    }
  }
}

// Skipped where tar is not installed. The symlink is dangling in the source folder, and tar stores
// it as a link entry rather than following it.
TEST(AssertSafeArchive, RefusesAnEscapingLinkWrittenByGnuTar) {
  if (!util::on_path("tar")) GTEST_SKIP();
  TempDir src, d;
  src.write("package.json", "{}");
  fs::create_symlink("../../etc", src.path() / "escape");
  auto archive = d.path() / "t.tgz";
  auto r = util::run_process({"tar", "czf", archive.string(), "-C", src.path().string(), "./package.json", "./escape"});
  ASSERT_EQ(r.status, 0) << r.err;
  try {
    assert_safe_archive(archive);
    FAIL();
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()), k_refusal + "symlink target escapes package dir: ../../etc");
  }
}

// The umask is set first so the expected 0755 does not depend on the runner's mask. The tool
// member asks for setuid and setgid bits (06755) and a foreign uid. Extraction must drop both
// special bits and leave the file owned by the current user.
TEST(ExtractArchive, WritesMembersWithoutOwnersOrSpecialBits) {
  ::umask(022);
  TempDir d, dest;
  auto p = d.path() / "a.tgz";
  Member tool = file("./bin/tool", "#!/bin/sh\n");
  tool.perm = 06755;
  tool.uid = 4242;
  archive_fixture::write_tgz(p,
                             {dir("./"), dir("./bin"), tool, file("./package.json", "{}"),
                              link_to("./latest", "bin/tool"), hardlink("./tool-copy", "./bin/tool"), dir("./empty")});
  extract_archive(p, dest.path());
  struct stat st {};
  ASSERT_EQ(::stat((dest.path() / "bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(util::read_file(dest.path() / "package.json"), "{}");
  EXPECT_EQ(fs::read_symlink(dest.path() / "latest"), "bin/tool");
  EXPECT_EQ(util::read_file(dest.path() / "tool-copy"), "#!/bin/sh\n");
  EXPECT_TRUE(fs::is_directory(dest.path() / "empty"));
}

// Each case must throw, must leave the outside folder empty, and must leave no x in the
// destination. The cases are a member under a link the archive itself just made, a member under a
// folder link planted beforehand that points at outside, and a plain escaping name.
TEST(ExtractArchive, NeverWritesThroughALink) {
  TempDir d, outside;
  struct Case {
    std::vector<Member> members;
    std::function<void(const fs::path&)> prepare;
  };
  for (const Case& c : {
           // A link in the archive, then a member below it.
           Case{{link_to("./sub", "."), file("./sub/x")}, nullptr},
           // A link already in the folder pointing elsewhere.
           Case{{file("./evil/x")},
                [&](const fs::path& dest) { fs::create_directory_symlink(outside.path(), dest / "evil"); }},
           Case{{file("./../x")}, nullptr},
       }) {
    // A fresh destination per case, so a link or file left by one case cannot affect the next.
    TempDir dest;
    if (c.prepare) c.prepare(dest.path());
    auto p = d.path() / "a.tgz";
    archive_fixture::write_tgz(p, c.members);
    EXPECT_THROW(extract_archive(p, dest.path()), util::Error);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(dest.path() / "x"));
  }
  // A file member replaces a link of its own name instead of writing through it.
  TempDir dest;
  // The link points at a file outside. After extraction that file keeps its content, and x has
  // become a regular file holding the new data.
  auto victim = outside.write("victim", "keep");
  fs::create_symlink(victim, dest.path() / "x");
  auto p = d.path() / "b.tgz";
  archive_fixture::write_tgz(p, {file("./x", "new")});
  extract_archive(p, dest.path());
  EXPECT_EQ(util::read_file(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dest.path() / "x"));
  EXPECT_EQ(util::read_file(dest.path() / "x"), "new");
}
