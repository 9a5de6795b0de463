// The hand-written help screens and the unknown-command report, compared
// byte for byte.
#include <gtest/gtest.h>

#include "cli_runner.hpp"

using testsupport::Sandbox;

namespace {

const std::string k_root_head = "vorn-wiki \u2014 the Vorn Dudo CLI\n"
                                "one wiki: pages, packages, releases, PRs, issues, discovery, admin\n"
                                "\n"
                                "USAGE\n"
                                "  vorn-wiki <pillar> <verb> [args]     run a command\n"
                                "  vorn-wiki <pillar> --help            list a pillar's verbs\n"
                                "  vorn-wiki <pillar> <verb> --help     one verb: flags + example\n"
                                "  vorn-wiki --help --all               the full command tree\n"
                                "  vorn-wiki --help --json              machine-readable tree\n"
                                "\n"
                                "PILLARS\n";

// Pillar lines, one per pillar, in order (used with and without verbs).
const std::vector<std::string> k_pillar_lines = {
    "  repo        operations on a page's repo            [gh repo]\n",
    "  pkg         package management                     [npm]\n",
    "  release     releases and downloadable binary assets [gh release]\n",
    "  issue       page issues (aka discussions)          [gh issue]\n",
    "  pr          pull requests against a page           [gh pr]\n",
    "  page        page hero, visibility, stars, stats    [gh repo edit]\n",
    "  discover    search and discovery                   [gh search]\n",
    "  shortcut    short aliases that resolve to a page   [\u2014]\n",
    "  admin       moderation, scoring, maintenance (superuser) [sudo]\n",
    "  breadcrumb  third-party trail-markers on others' pages [backlinks]\n",
    "  family      parent/child page families (anchor + members) [git submodule]\n",
};

const std::vector<std::string> k_pillar_names = {"repo",     "pkg",      "release", "issue",      "pr",    "page",
                                                 "discover", "shortcut", "admin",   "breadcrumb", "family"};

const std::string k_root_tail =
    "\n"
    "META\n"
    "  whoami      print the current user/auth context    [gh auth status]\n"
    "  auth        get/set the API token                  [gh auth login]\n"
    "  config      registry URL, token, insecure TLS      [gh config]\n"
    "  alias       define local command shortcuts         [gh alias]\n"
    "  secret      manage a page's secrets (write-only)   [gh secret]\n"
    "  api         raw authenticated API request          [gh api]\n"
    "  doctor      diagnose setup + connectivity          \n"
    "  health      registry health                        [curl /health]\n"
    "  skills      install/list/remove AI agent skills    \n"
    "  self-update update to the latest published binary  [brew upgrade]\n"
    "  status      open-work rollup across the wiki       [gh status]\n"
    "  watch       show/set a page's notification watch (--all/--ignore/--default) [gh repo watch]\n"
    "  notifications show/set your account-wide notification default (--default/--clear) [gh notifications]\n"
    "\n"
    "Run `vorn-wiki <pillar> --help` to go a level deeper.\n";

std::string root_screen() {
  std::string s = k_root_head;
  for (const auto& l : k_pillar_lines) s += l;
  return s + k_root_tail;
}

const std::string k_repo_screen = "vorn-wiki repo \u2014 operations on a page's repo  [gh repo]\n"
                                  "\n"
                                  "  clone          clone a page's repo locally        [git clone]\n"
                                  "  commit         commit staged file changes         [git commit]\n"
                                  "  push           push committed files to the page   [git push]\n"
                                  "  pull           pull the latest page files         [git pull]\n"
                                  "  show           print a file at a ref              [git show]\n"
                                  "  log            commit history                     [git log]\n"
                                  "  status         working state of a page repo       [git status]\n"
                                  "  rename         rename a page slug                 [gh repo rename]\n"
                                  "  rm             remove a file from the repo        [git rm]\n"
                                  "  delete         soft-delete a page (--hard +confirm) [gh repo delete]\n"
                                  "  undelete       restore a soft-deleted page        \n"
                                  "  contributors   list contributors                  [git shortlog -s]\n"
                                  "  transfer       transfer a page to an org/user     [gh repo transfer]\n"
                                  "  reindex        rebuild the page index (admin)     \n"
                                  "  fork           fork a page under your own owner   [gh repo fork]\n"
                                  "\n"
                                  "Run `vorn-wiki repo <verb> --help` for a verb's flags.\n";

const std::string k_shortcut_screen = "vorn-wiki shortcut \u2014 short aliases that resolve to a page  [\u2014]\n"
                                      "\n"
                                      "  claim          claim a shortcut for a page (first claim wins) \n"
                                      "  resolve        show what a shortcut resolves to   \n"
                                      "  list           list every claimed shortcut        \n"
                                      "  release        release a shortcut you claimed     \n"
                                      "\n"
                                      "Run `vorn-wiki shortcut <verb> --help` for a verb's flags.\n";

const std::string k_shortcut_json = "{\n"
                                    "  \"name\": \"shortcut\",\n"
                                    "  \"summary\": \"short aliases that resolve to a page\",\n"
                                    "  \"analog\": \"\u2014\",\n"
                                    "  \"verbs\": [\n"
                                    "    {\n"
                                    "      \"name\": \"claim\",\n"
                                    "      \"summary\": \"claim a shortcut for a page (first claim wins)\",\n"
                                    "      \"analog\": \"\u2014\",\n"
                                    "      \"avail\": \"live\"\n"
                                    "    },\n"
                                    "    {\n"
                                    "      \"name\": \"resolve\",\n"
                                    "      \"summary\": \"show what a shortcut resolves to\",\n"
                                    "      \"analog\": \"\u2014\",\n"
                                    "      \"avail\": \"live\"\n"
                                    "    },\n"
                                    "    {\n"
                                    "      \"name\": \"list\",\n"
                                    "      \"summary\": \"list every claimed shortcut\",\n"
                                    "      \"analog\": \"\u2014\",\n"
                                    "      \"avail\": \"live\"\n"
                                    "    },\n"
                                    "    {\n"
                                    "      \"name\": \"release\",\n"
                                    "      \"summary\": \"release a shortcut you claimed\",\n"
                                    "      \"analog\": \"\u2014\",\n"
                                    "      \"avail\": \"live\"\n"
                                    "    }\n"
                                    "  ]\n"
                                    "}\n";

// The verb rows of a pillar screen, between its two empty lines.
std::string rows_of(const std::string& screen) {
  auto begin = screen.find("\n\n") + 2;
  auto end = screen.find("\n\n", begin);
  return screen.substr(begin, end + 1 - begin);
}

std::string reindent(const std::string& rows, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t pos = 0;
  while (pos < rows.size()) {
    auto nl = rows.find('\n', pos);
    std::string line = rows.substr(pos, nl + 1 - pos);
    EXPECT_EQ(line.rfind(from, 0), 0u) << line;
    out += to + line.substr(from.size());
    pos = nl + 1;
  }
  return out;
}

struct HelpScreens : ::testing::Test {
  Sandbox sb;
};

TEST_F(HelpScreens, RootScreenForEveryWayOfAsking) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"-h"}, {"help"}, {"help", "whoami"}, {"help", "nosuch"}, {"help", "discussion"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.out, root_screen()) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(HelpScreens, EnvironmentJsonSwitchLeavesHelpHuman) {
  sb.env["VORN_REZO_JSON"] = "1";
  auto r = sb.run_here({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, root_screen());
  r = sb.run_here({"repo"});
  EXPECT_EQ(r.out, k_repo_screen);
}

TEST_F(HelpScreens, PillarScreenForEveryWayOfAsking) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"repo"}, {"repo", "--help"}, {"help", "repo"}, {"-h", "repo", "--all"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.out, k_repo_screen) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
  auto r = sb.run_here({"shortcut"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, k_shortcut_screen);
}

TEST_F(HelpScreens, DiscussionAloneShowsTheIssuePillar) {
  auto r = sb.run_here({"discussion"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("vorn-wiki issue \u2014 page issues (aka discussions)  [gh issue]\n\n  create ", 0), 0u)
      << r.out;
  EXPECT_EQ(r.out, sb.run_here({"issue"}).out);
}

TEST_F(HelpScreens, AllListsEveryPillarsVerbsUnderIt) {
  std::string want = k_root_head;
  for (std::size_t i = 0; i < k_pillar_lines.size(); ++i) {
    want += k_pillar_lines[i];
    const std::string name = k_pillar_names[i];
    auto screen = sb.run_here({name});
    ASSERT_EQ(screen.status, 0) << name;
    want += reindent(rows_of(screen.out), "  ", "      ");
  }
  want += k_root_tail;
  auto r = sb.run_here({"--help", "--all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, want);
  EXPECT_NE(r.out.find("[gh repo]\n      clone          clone a page's repo locally        [git clone]\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("[gh repo fork]\n  pkg         package management"), std::string::npos);
  EXPECT_EQ(sb.run_here({"help", "--all"}).out, want);
}

TEST_F(HelpScreens, JsonTreeHoldsEveryPillarAndTheMetaGroup) {
  auto r = sb.run_here({"--help", "--json", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.back(), '\n');
  auto tree = r.out_json();
  ASSERT_EQ(tree.size(), 3u);
  auto key = tree.begin();
  EXPECT_EQ(key.key(), "name");
  EXPECT_EQ((++key).key(), "pillars");
  EXPECT_EQ((++key).key(), "meta");
  EXPECT_EQ(tree["name"], "vorn-wiki");
  ASSERT_EQ(tree["pillars"].size(), 11u);
  std::size_t verbs = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(tree["pillars"][i]["name"], k_pillar_names[i]);
    verbs += tree["pillars"][i]["verbs"].size();
  }
  EXPECT_EQ(verbs, 129u);
  EXPECT_EQ(tree["meta"]["name"], "meta");
  EXPECT_EQ(tree["meta"]["summary"], "cross-cutting verbs");
  EXPECT_EQ(tree["meta"]["verbs"].size(), 13u);
  EXPECT_EQ(
      tree["meta"]["verbs"][6],
      (Json{
          {"name", "doctor"}, {"summary", "diagnose setup + connectivity"}, {"analog", "\u2014"}, {"avail", "live"}}));
  // Pretty-printed with two spaces per level; the em dash is written as is.
  EXPECT_EQ(r.out, util::dump_pretty(tree) + "\n");
  EXPECT_NE(r.out.find(reindent(k_shortcut_json.substr(0, k_shortcut_json.size() - 2), "", "    ")), std::string::npos);
  EXPECT_EQ(sb.run_here({"--help", "--json"}).out, r.out) << "the whole-tree flag changes nothing in JSON";
}

TEST_F(HelpScreens, JsonPillar) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"shortcut", "--json"}, {"help", "--json", "shortcut"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, k_shortcut_json) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(HelpScreens, UnknownCommandWithAndWithoutSuggestion) {
  struct Case {
    std::string word;
    std::string err;
  };
  for (const Case& c : {
           Case{"relase", "error: 'relase' is not an vorn-wiki command\n"
                          "  did you mean `release`?  (try `vorn-wiki release --help`)\n"
                          "  run `vorn-wiki --help` for the command tree\n"},
           Case{"whoamii", "error: 'whoamii' is not an vorn-wiki command\n"
                           "  did you mean `whoami`?  (try `vorn-wiki whoami --help`)\n"
                           "  run `vorn-wiki --help` for the command tree\n"},
           Case{"", "error: '' is not an vorn-wiki command\n"
                    "  did you mean `pr`?  (try `vorn-wiki pr --help`)\n"
                    "  run `vorn-wiki --help` for the command tree\n"},
           Case{"xyz", "error: 'xyz' is not an vorn-wiki command\n"
                       "  run `vorn-wiki --help` for the command tree\n"},
       }) {
    auto r = sb.run_here({c.word, "--all"});
    EXPECT_EQ(r.status, 2) << c.word;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(HelpScreens, UnknownCommandAsJsonEnvelope) {
  auto r = sb.run_here({"nosuch", "--json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "{\n"
                   "  \"status\": \"error\",\n"
                   "  \"data\": {\n"
                   "    \"error\": \"unknown command 'nosuch'\"\n"
                   "  },\n"
                   "  \"hints\": [\n"
                   "    {\n"
                   "      \"level\": \"error\",\n"
                   "      \"code\": \"UNKNOWN_COMMAND\",\n"
                   "      \"message\": \"'nosuch' is not an vorn-wiki command\",\n"
                   "      \"action\": \"run `vorn-wiki --help` for the command tree\",\n"
                   "      \"cmd\": null\n"
                   "    }\n"
                   "  ]\n"
                   "}\n");
  r = sb.run_here({"--json", "pkgs", "install"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err_json()["hints"][0]["cmd"], "vorn-wiki pkg --help");
  EXPECT_EQ(r.err_json()["data"]["error"], "unknown command 'pkgs'");
}

TEST_F(HelpScreens, UnknownCommandIgnoresEnvironmentJsonSwitch) {
  sb.env["VORN_REZO_JSON"] = "1";
  auto r = sb.run_here({"relase"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("error: 'relase'", 0), 0u) << "the environment switch does not make it JSON";
}

TEST_F(HelpScreens, FlagsOnlyAndVerbHelpReachTheParser) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--json"}, {"--all"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out.find("PILLARS"), std::string::npos);
  }
  auto r = sb.run_here({"whoami", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("PILLARS"), std::string::npos) << "the parser's own help of the verb";
  EXPECT_NE(r.out, "");
}

}  // namespace
