// The skills verb: skill texts come from a local checkout or from a fake
// contents API; files land under the sandbox HOME.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_runner.hpp"
#include "fake_registry.hpp"

using testsupport::FakeRegistry;
using testsupport::Recorded;
using testsupport::Reply;
using testsupport::RunResult;
using testsupport::Sandbox;
namespace fs = std::filesystem;

using testsupport::slurp;

namespace {

// Each skill is fetched from this prefix plus "<name>/SKILL.md" on the fake contents server.
const std::string k_contents = "/repos/vorn-inc/vorn-wiki-cli/contents/skills/";
// The "{}" marks where unknown_text inserts the rejected name.
const std::string k_unknown = "unknown skill '{}'. Available: vorn-wiki-cli, publishing, installing";

// Replaces the first "{}", so "bogus" gives "unknown skill 'bogus'. Available: vorn-wiki-cli,
// publishing, installing".
std::string unknown_text(const std::string& name) {
  std::string s = k_unknown;
  return s.replace(s.find("{}"), 2, name);
}

// Two fake servers: contents answers skill downloads, and registry should record no requests in
// any test that checks it.
struct Skills : ::testing::Test {
  FakeRegistry contents;  // stands in for the code-hosting service
  FakeRegistry registry;  // must never be asked anything
  Sandbox sb;
  // A registry token is set so that a header leaking into the contents requests would show up. The
  // skills API base is pointed at the fake, and PATH holds only the sandbox bin folder, so gh
  // exists only where a test stubs it.
  void SetUp() override {
    sb.registry(registry.url());
    sb.env["VORN_REZO_TOKEN"] = "registry-secret";
    sb.env["VORN_REZO_SKILLS_API_BASE"] = contents.url();
    // No gh unless a test provides a stand-in.
    sb.env["PATH"] = sb.bin().string();
  }
  // The JSON output reports this folder as "~/.claude/skills/vorn-wiki-cli".
  fs::path skills_dir() const { return sb.home() / ".claude" / "skills" / "vorn-wiki-cli"; }
  fs::path skill_file(const std::string& name) const { return skills_dir() / name / "SKILL.md"; }
  // The Reply overload answers every fetch the same way; the Handler overload runs per request,
  // which lets a test vary or count its answers.
  void serve(const std::string& name, Reply reply) { contents.on("GET", k_contents + name + "/SKILL.md", reply); }
  void serve(const std::string& name, FakeRegistry::Handler h) {
    contents.on("GET", k_contents + name + "/SKILL.md", std::move(h));
  }
  // The "old <name>" text lets a test tell an untouched file from a replaced one.
  void put_installed(const std::string& name) const {
    fs::create_directories(skill_file(name).parent_path());
    std::ofstream(skill_file(name)) << "old " << name;
  }
  // Runs a copy of the binary placed at `exe` with the sandbox's environment:
  // a process of its own, since the program looks for skills beside itself.
  RunResult run_copy(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd) const {
    fs::create_directories(exe.parent_path());
    // Overwriting lets a test copy the binary to the same path more than once.
    fs::copy_file(VORN_BINARY, exe, fs::copy_options::overwrite_existing);
    // The base environment disables telemetry. Entries from sb.env are copied over it, so PATH and
    // the VORN_REZO_* settings from SetUp still apply.
    std::map<std::string, std::string> e = {
        {"HOME", sb.home().string()}, {"XDG_CONFIG_HOME", sb.config_home().string()}, {"VORN_REZO_NO_TELEMETRY", "1"}};
    for (const auto& [k, v] : sb.env) e[k] = v;
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The working folder is passed on because the local search falls back to it.
    return testsupport::run_process(argv, e, "", cwd);
  }
};

// With no names, all three skills are fetched, one request each, in the order listed here.
TEST_F(Skills, InstallAllDownloadsInFixedOrderWithPlainHeaders) {
  for (const char* name : {"vorn-wiki-cli", "publishing", "installing"})
    serve(name, Reply::text(200, std::string("# ") + name + "\n"));
  auto r = sb.run_here({"skills", "install", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  EXPECT_EQ(env["status"], "ok");
  // The reported dir uses "~" for HOME rather than the absolute path.
  EXPECT_EQ(env["data"], Json::parse(R"({"installed":["vorn-wiki-cli","publishing","installing"],
                                         "dir":"~/.claude/skills/vorn-wiki-cli"})"));
  auto reqs = contents.requests();
  ASSERT_EQ(reqs.size(), 3u);
  const char* order[] = {"vorn-wiki-cli", "publishing", "installing"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reqs[i].method, "GET");
    EXPECT_EQ(reqs[i].target, k_contents + order[i] + "/SKILL.md");
    EXPECT_EQ(reqs[i].header("accept"), "application/vnd.github.raw+json");
    EXPECT_EQ(reqs[i].header("user-agent"), "vorn-wiki-cli");
    // None of the registry client's headers, and no token without gh.
    EXPECT_FALSE(reqs[i].has_header("authorization"));
    EXPECT_FALSE(reqs[i].has_header("x-vorn-platform"));
    EXPECT_FALSE(reqs[i].has_header("content-type"));
    EXPECT_EQ(slurp(skill_file(order[i])), std::string("# ") + order[i] + "\n");
  }
  // Installing skills never contacts the registry.
  EXPECT_TRUE(registry.requests().empty());
}

// A name given twice is fetched and reported twice, and each fetch overwrites the file.
TEST_F(Skills, InstallNamedSkillsKeepsOrderAndDuplicatesAndReplacesFiles) {
  put_installed("publishing");
  int n = 0;
  // n counts fetches of publishing, so the first answer is "v1" and the second "v2".
  serve("publishing", [&n](const Recorded&) { return Reply::text(200, "v" + std::to_string(++n)); });
  serve("installing", Reply::text(200, "inst"));
  auto r = sb.run_here({"skills", "install", "publishing", "installing", "publishing", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["installed"], Json::parse(R"(["publishing","installing","publishing"])"));
  EXPECT_EQ(contents.requests().size(), 3u);
  // "v2" shows that the later duplicate wrote last and that the "old publishing" file was
  // replaced.
  EXPECT_EQ(slurp(skill_file("publishing")), "v2");
  // Only the named skills are installed.
  EXPECT_FALSE(fs::exists(skill_file("vorn-wiki-cli")));
}

// The stubs cover three cases: a token printed with surrounding spaces, which is trimmed to
// "Bearer gho_abc123"; gh exiting 1, which gives no header; and output with a byte that is not
// valid UTF-8, which also gives no header.
TEST_F(Skills, TokenComesFromGhOnlyWhenItSucceedsWithUtf8Output) {
  struct Case {
    const char* script;
    const char* authorization;  // "" means no header
  };
  const Case cases[] = {
      {"#!/bin/sh\necho \"$@\" > \"$GH_ARGS\"\nprintf '  gho_abc123 \\n'\n", "Bearer gho_abc123"},
      {"#!/bin/sh\necho 'not logged in' >&2\nexit 1\n", ""},
      {"#!/bin/sh\nprintf 'tok\\377en\\n'\n", ""},
  };
  // The stand-in finds its record file through the inherited environment.
  sb.env["GH_ARGS"] = (sb.root() / "gh-args").string();
  for (const auto& c : cases) {
    // The reset leaves requests() holding only this case's single fetch.
    contents.reset();
    contents.on("GET", k_contents + "installing/SKILL.md", Reply::text(200, "x"));
    sb.stub("gh", c.script);
    auto r = sb.run_here({"skills", "install", "installing", "--json"});
    ASSERT_EQ(r.status, 0) << c.script << r.err;
    auto reqs = contents.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("authorization"), c.authorization) << c.script;
    // Even when the stub writes "not logged in" to stderr, the program's stderr stays empty.
    EXPECT_EQ(r.err, "") << c.script;
  }
  // Only the first stub records its arguments, so the file shows that gh was called as "gh auth
  // token".
  EXPECT_EQ(slurp(sb.root() / "gh-args"), "auth token\n");
}

// A stubbed gh would leave the gh-ran file behind if it were ever run.
TEST_F(Skills, UnknownNameIsRefusedBeforeAnythingHappens) {
  put_installed("vorn-wiki-cli");
  put_installed("publishing");
  sb.stub("gh", "#!/bin/sh\n: > \"" + (sb.root() / "gh-ran").string() + "\"\nexit 1\n");
  for (const char* verb : {"install", "remove"}) {
    // "publishing" is valid, but "bogus" makes the whole command fail with status 1, an empty
    // stdout and the error envelope on stderr.
    auto r = sb.run_here({"skills", verb, "publishing", "bogus", "--json"});
    EXPECT_EQ(r.status, 1) << verb;
    EXPECT_EQ(r.out, "") << verb;
    EXPECT_EQ(r.err_json()["data"]["error"], unknown_text("bogus")) << verb;
  }
  // Nothing downloaded, gh never asked, and remove deleted nothing.
  EXPECT_TRUE(contents.requests().empty());
  EXPECT_FALSE(fs::exists(sb.root() / "gh-ran"));
  // Even the valid "publishing", named before "bogus", was not removed.
  EXPECT_EQ(slurp(skill_file("vorn-wiki-cli")), "old vorn-wiki-cli");
  EXPECT_EQ(slurp(skill_file("publishing")), "old publishing");
}

// A 404 on the second skill stops the install: the first skill stays written and the third is
// never fetched.
TEST_F(Skills, DownloadFailuresNameTheSkillOrTheUrl) {
  serve("vorn-wiki-cli", Reply::text(200, "first"));
  serve("publishing", Reply::json(404, {{"message", "Not Found"}}));
  auto r = sb.run_here({"skills", "install", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_json()["data"]["error"], "failed to download skill 'publishing': HTTP 404 Not Found");
  // The skill written before the failure stays.
  EXPECT_EQ(slurp(skill_file("vorn-wiki-cli")), "first");
  EXPECT_FALSE(fs::exists(skill_file("installing")));

  // The block ends gone's lifetime, so dead is the URL of a server that no longer exists.
  std::string dead;
  {
    FakeRegistry gone;
    dead = gone.url();
  }
  sb.env["VORN_REZO_SKILLS_API_BASE"] = dead;
  r = sb.run_here({"skills", "install", "installing", "--json"});
  EXPECT_EQ(r.status, 1);
  std::string error = r.err_json()["data"]["error"];
  // Only the prefix is checked, since the rest of the message is the transport's own error text.
  std::string prefix = "fetching " + dead + k_contents + "installing/SKILL.md: ";
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
}

// The executable sits at tree/a/b, so the upward search from b reaches tree, and tree/skills,
// after two steps.
TEST_F(Skills, LocalCheckoutNearTheExecutableIsCopiedWithoutNetworkOrGh) {
  sb.stub("gh", "#!/bin/sh\n: > \"" + (sb.root() / "gh-ran").string() + "\"\necho tok\n");
  fs::path tree = sb.root() / "tree";
  // Two levels above the executable's folder.
  fs::create_directories(tree / "skills" / "publishing");
  std::ofstream(tree / "skills" / "publishing" / "SKILL.md") << "local publishing\n";
  fs::path exe = tree / "a" / "b" / "vorn-rezo";
  // The working folder here has no skills folder, so only the walk can find the copy.
  auto r = run_copy(exe, {"skills", "install", "publishing", "--json"}, sb.root());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(skill_file("publishing")), "local publishing\n");
  EXPECT_TRUE(contents.requests().empty());
  EXPECT_FALSE(fs::exists(sb.root() / "gh-ran"));
}

// From deep/1/2/3/4 the walk checks 4, 3, 2, 1 and then deep, which is the fifth folder. From
// far/1/2/3/4/5, far would be the sixth folder, so it is skipped and the working folder answers.
TEST_F(Skills, LocalSearchLooksAtFiveFoldersThenTheWorkingFolder) {
  fs::path tree = sb.root() / "deep";
  // Five folders up from the executable: found there.
  fs::create_directories(tree / "skills" / "installing");
  std::ofstream(tree / "skills" / "installing" / "SKILL.md") << "fifth\n";
  fs::path exe = tree / "1" / "2" / "3" / "4" / "vorn-rezo";
  // A sixth level is out of reach; the working folder is consulted instead.
  fs::path far = sb.root() / "far";
  fs::create_directories(far / "skills" / "publishing");
  std::ofstream(far / "skills" / "publishing" / "SKILL.md") << "too far\n";
  fs::path exe_far = far / "1" / "2" / "3" / "4" / "5" / "vorn-rezo";
  fs::path cwd = sb.root() / "work";
  fs::create_directories(cwd / "skills" / "publishing");
  std::ofstream(cwd / "skills" / "publishing" / "SKILL.md") << "from cwd\n";

  auto r = run_copy(exe, {"skills", "install", "installing", "--json"}, cwd);
  ASSERT_EQ(r.status, 0) << r.err;
  // The working folder has no "installing", so this text can only come from the fifth folder up.
  EXPECT_EQ(slurp(skill_file("installing")), "fifth\n");
  r = run_copy(exe_far, {"skills", "install", "publishing", "--json"}, cwd);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(skill_file("publishing")), "from cwd\n");
  EXPECT_TRUE(contents.requests().empty());
}

// With only a few folders above the binary, the walk reaches the filesystem root before its fifth
// step, and the working folder is still checked afterwards.
TEST_F(Skills, WorkingFolderIsConsultedEvenWhenTheWalkReachesTheRoot) {
  // The binary sits three folders below the root: the walk ends early.
  fs::path cwd = sb.root() / "checkout";
  fs::create_directories(cwd / "skills" / "vorn-wiki-cli");
  std::ofstream(cwd / "skills" / "vorn-wiki-cli" / "SKILL.md") << "cwd copy\n";
  auto r = run_copy(sb.root() / "vorn-rezo", {"skills", "install", "vorn-wiki-cli", "--json"}, cwd);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(skill_file("vorn-wiki-cli")), "cwd copy\n");
  EXPECT_TRUE(contents.requests().empty());
}

// Once a local copy is found but cannot be read as UTF-8, the command fails; it does not fall back
// to downloading.
TEST_F(Skills, UnreadableLocalCopyFailsWithoutDownloading) {
  fs::path cwd = sb.root() / "checkout";
  fs::create_directories(cwd / "skills" / "publishing");
  fs::path bad = cwd / "skills" / "publishing" / "SKILL.md";
  // Binary mode writes these bytes as given; the expected message states that they are not valid
  // UTF-8.
  std::ofstream(bad, std::ios::binary) << "bad \xff\xfe bytes";
  auto r = run_copy(sb.root() / "vorn-rezo", {"skills", "install", "publishing", "--json"}, cwd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "reading " + bad.string() + ": stream did not contain valid UTF-8");
  EXPECT_TRUE(contents.requests().empty());
  EXPECT_FALSE(fs::exists(skill_file("publishing")));
}

// Only skills that were actually installed are reported, so "publishing" is left out of the list.
TEST_F(Skills, RemoveDeletesInstalledFoldersAndTheEmptyParent) {
  put_installed("vorn-wiki-cli");
  put_installed("installing");
  auto r = sb.run_here({"skills", "remove", "installing", "publishing", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json::parse(R"({"removed":["installing"]})"));
  EXPECT_FALSE(fs::exists(skills_dir() / "installing"));
  EXPECT_TRUE(fs::exists(skill_file("vorn-wiki-cli")));

  // Nothing of the named skill installed: empty list, folder left alone.
  r = sb.run_here({"skills", "remove", "publishing", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["removed"], Json::array());
  EXPECT_TRUE(fs::exists(skill_file("vorn-wiki-cli")));

  // Removing the last one also removes the now-empty skills folder.
  r = sb.run_here({"skills", "remove", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["removed"], Json::parse(R"(["vorn-wiki-cli"])"));
  // When the last skill goes, the vorn-wiki-cli folder is deleted, but its parent .claude/skills
  // folder stays.
  EXPECT_FALSE(fs::exists(skills_dir()));
  EXPECT_TRUE(fs::exists(skills_dir().parent_path()));

  // Nothing installed at all: still succeeds.
  r = sb.run_here({"skills", "remove", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["removed"], Json::array());
}

// Remove deletes only the skill folders; a foreign entry keeps the parent folder in place.
TEST_F(Skills, RemoveKeepsAFolderThatHoldsOtherEntries) {
  fs::create_directories(skills_dir() / "someone-elses");
  put_installed("publishing");
  auto r = sb.run_here({"skills", "remove", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"]["removed"], Json::parse(R"(["publishing"])"));
  EXPECT_TRUE(fs::exists(skills_dir() / "someone-elses"));
}

// All three skills are always listed, in this order, and the list makes no request to the
// registry.
TEST_F(Skills, ListReportsEachSkillInFixedOrder) {
  auto r = sb.run_here({"skills", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"], Json::parse(R"({"skills":[
      {"name":"vorn-wiki-cli","installed":false},
      {"name":"publishing","installed":false},
      {"name":"installing","installed":false}]})"));
  // A skill counts as installed only when its SKILL.md exists.
  put_installed("installing");
  // A folder without SKILL.md does not count.
  fs::create_directories(skills_dir() / "publishing");
  r = sb.run_here({"skills", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto skills = r.out_json()["data"]["skills"];
  EXPECT_EQ(skills[0]["installed"], false);
  EXPECT_EQ(skills[1]["installed"], false);
  EXPECT_EQ(skills[2]["installed"], true);
  EXPECT_TRUE(registry.requests().empty());
}

// --json alone is not a subcommand; both forms exit 2 with a message on stderr only.
TEST_F(Skills, VerbNeedsASubcommand) {
  for (std::vector<std::string> args : {std::vector<std::string>{"skills"}, {"skills", "--json"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

}  // namespace
