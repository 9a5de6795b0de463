// The hand-written help screens and the unknown-command report, compared
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_runner.hpp"
#include "help/help.hpp"

using testsupport::Sandbox;

namespace {

// Runs the CLI's help in a sandbox and compares its output with fixed text: the root screen's head
// and end, sample rows, whole pillar screens and one pillar's JSON form. Helpers split a screen
// into sections and rows. With them the tests rebuild the expected --all screen from the pillar
// screens and line up the JSON tree with the human screens. help::pillar_names and
// help::meta_names give the order throughout. Unknown commands are checked in human and JSON form,
// and both exit 2 with nothing on stdout.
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

// The text after the META section's last row; its leading newline is the empty line that ends the
// section.
const std::string k_root_end = "\nRun `vorn-wiki <pillar> --help` to go a level deeper.\n";

// Lines the root screen holds whole: plain rows, the em dash of a pillar
// without analog, a summary and a name that overflow their columns, and a
// cross-cutting verb without analog (its line ends with the space after the
// padded summary).
const std::vector<std::string> k_pillar_samples = {
    "  repo        operations on a page's repo            [gh repo]",
    "  shortcut    short aliases that resolve to a page   [\u2014]",
    "  admin       moderation, scoring, maintenance (superuser) [sudo]",
};
// Cross-cutting verb rows: the doctor row has no analog, so it ends in padding spaces, and the
// notifications row overflows both its name and its summary column.
const std::vector<std::string> k_meta_samples = {
    "  whoami      print the current user/auth context    [gh auth status]",
    "  doctor      diagnose setup + connectivity          ",
    "  self-update update to the latest published binary  [brew upgrade]",
    "  notifications show/set your account-wide notification default (--default/--clear) [gh notifications]",
};

// The lines of a root screen's section, from the line after its title to
// the next empty line.
std::vector<std::string> section(const std::string& screen, const std::string& title) {
  std::vector<std::string> lines;
  // Searching with a newline on each side matches the title only as a line of its own.
  auto pos = screen.find("\n" + title + "\n");
  if (pos == std::string::npos) {
    ADD_FAILURE() << "no " << title << " in\n" << screen;
    return lines;
  }
  // Skips the title and both of its newlines, landing on the first row.
  pos += title.size() + 2;
  // Stops at the empty line, where the character at pos is a newline.
  while (pos < screen.size() && screen[pos] != '\n') {
    auto nl = screen.find('\n', pos);
    lines.push_back(screen.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A root screen without the whole tree: its fixed head and end, one line
// per pillar and per cross-cutting verb in the help's order, nothing else,
// and the sample lines byte for byte.
void expect_root_screen(const std::string& screen) {
  const auto pillars = section(screen, "PILLARS");
  const auto meta = section(screen, "META");
  // Rebuilding the whole screen from its head, its two sections and its end makes any text outside
  // these fail the comparison.
  EXPECT_EQ(screen, k_root_head + joined(pillars) + "\nMETA\n" + joined(meta) + k_root_end);
  auto expect_lines = [](const std::vector<std::string>& lines, const std::vector<std::string>& names,
                         const std::vector<std::string>& samples) {
    ASSERT_EQ(lines.size(), names.size()) << joined(lines);
    // Each row must start with two spaces, the name at that position and a space; for example '
    // repo ' for the repo pillar.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("  " + names[i] + " ", 0), 0u) << lines[i];
    for (const auto& sample : samples)
      EXPECT_NE(std::find(lines.begin(), lines.end(), sample), lines.end()) << sample << "\nin\n" << joined(lines);
  };
  expect_lines(pillars, help::pillar_names(), k_pillar_samples);
  expect_lines(meta, help::meta_names(), k_meta_samples);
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
  // Rows start after the first empty line; end + 1 keeps the last row's newline and drops the
  // empty line.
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
    // Every line must start with the old indent, which is then replaced by the new one.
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
  // A bare invocation gives the reference screen that the other forms are compared to.
  const std::string root = sb.run_here({}).out;
  expect_root_screen(root);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"-h"}, {"help"}, {"help", "whoami"}, {"help", "nosuch"}, {"help", "discussion"}}) {
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.out, root) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(HelpScreens, EnvironmentJsonSwitchLeavesHelpHuman) {
  // The environment's JSON switch does not turn help into JSON, for the root screen or for a
  // pillar screen.
  sb.env["VORN_REZO_JSON"] = "1";
  auto r = sb.run_here({"--help"});
  EXPECT_EQ(r.status, 0);
  expect_root_screen(r.out);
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
  // discussion alone gives the issue pillar's screen byte for byte.
  EXPECT_EQ(r.out, sb.run_here({"issue"}).out);
}

TEST_F(HelpScreens, AllListsEveryPillarsVerbsUnderIt) {
  const std::string plain = sb.run_here({"--help"}).out;
  const auto lines = section(plain, "PILLARS");
  const auto& names = help::pillar_names();
  ASSERT_EQ(lines.size(), names.size());
  // The expected --all screen is the head, then each pillar's line followed by its verb rows moved
  // from two to six spaces of indent, then everything from META on unchanged.
  std::string want = k_root_head;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    want += lines[i] + "\n";
    auto screen = sb.run_here({names[i]});
    ASSERT_EQ(screen.status, 0) << names[i];
    want += reindent(rows_of(screen.out), "  ", "      ");
  }
  want += plain.substr(plain.find("\nMETA\n"));
  auto r = sb.run_here({"--help", "--all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, want);
  EXPECT_NE(r.out.find("[gh repo]\n      clone          clone a page's repo locally        [git clone]\n"),
            std::string::npos);
  // The repo pillar's last row runs straight into the next pillar's line, with no empty line
  // between pillars.
  EXPECT_NE(r.out.find("[gh repo fork]\n  pkg         package management"), std::string::npos);
  EXPECT_EQ(sb.run_here({"help", "--all"}).out, want);
}

TEST_F(HelpScreens, JsonTreeHoldsEveryPillarAndTheMetaGroup) {
  auto r = sb.run_here({"--help", "--json", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.back(), '\n');
  auto tree = r.out_json();
  // Exactly three members, in the order name, pillars, meta.
  ASSERT_EQ(tree.size(), 3u);
  auto key = tree.begin();
  EXPECT_EQ(key.key(), "name");
  EXPECT_EQ((++key).key(), "pillars");
  EXPECT_EQ((++key).key(), "meta");
  EXPECT_EQ(tree["name"], "vorn-wiki");
  // The same pillars and verbs as the human screens, in the same order.
  const auto& pillars = help::pillar_names();
  ASSERT_EQ(tree["pillars"].size(), pillars.size());
  for (std::size_t i = 0; i < pillars.size(); ++i) {
    const auto& p = tree["pillars"][i];
    EXPECT_EQ(p["name"], pillars[i]);
    std::vector<std::string> json_names;
    for (const auto& v : p["verbs"]) json_names.push_back(v["name"]);
    std::vector<std::string> human_names;
    const std::string rows = rows_of(sb.run_here({pillars[i]}).out);
    // Each row's name runs from after its two spaces to the next space. pos moves to just past
    // each newline and stops at the end, because rows ends in a newline.
    for (std::size_t pos = 0; pos < rows.size(); pos = rows.find('\n', pos) + 1)
      human_names.push_back(rows.substr(pos + 2, rows.find(' ', pos + 2) - pos - 2));
    EXPECT_EQ(json_names, human_names) << pillars[i];
  }
  EXPECT_EQ(tree["meta"]["name"], "meta");
  EXPECT_EQ(tree["meta"]["summary"], "cross-cutting verbs");
  const auto& meta = help::meta_names();
  ASSERT_EQ(tree["meta"]["verbs"].size(), meta.size());
  for (std::size_t i = 0; i < meta.size(); ++i) EXPECT_EQ(tree["meta"]["verbs"][i]["name"], meta[i]);
  auto doctor = std::find(meta.begin(), meta.end(), "doctor");
  ASSERT_NE(doctor, meta.end());
  EXPECT_EQ(
      tree["meta"]["verbs"][static_cast<std::size_t>(doctor - meta.begin())],
      (Json{
          {"name", "doctor"}, {"summary", "diagnose setup + connectivity"}, {"analog", "\u2014"}, {"avail", "live"}}));
  // Pretty-printed with two spaces per level; the em dash is written as is.
  EXPECT_EQ(r.out, util::dump_pretty(tree) + "\n");
  // Dropping the last two characters removes the closing brace and its newline. Four spaces of
  // indent match the depth of a pillar object inside the pillars array, so the fixed pillar JSON
  // must appear verbatim inside the tree.
  EXPECT_NE(r.out.find(reindent(k_shortcut_json.substr(0, k_shortcut_json.size() - 2), "", "    ")), std::string::npos);
  EXPECT_EQ(sb.run_here({"--help", "--json"}).out, r.out) << "the whole-tree flag changes nothing in JSON";
}

TEST_F(HelpScreens, JsonPillar) {
  // The pillar with --json, and help --json with the pillar, both print the fixed JSON ending in a
  // newline.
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
  // A close misspelling gets a suggestion with its help command, and the empty word gets pr
  // suggested. xyz gets only the pointer to --help, and --all after the word changes nothing.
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
  // With no suggestion, cmd is present as null rather than left out.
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
  // A misspelt pillar gets that pillar's help as cmd; the verb that follows plays no part in the
  // error.
  EXPECT_EQ(r.err_json()["hints"][0]["cmd"], "vorn-wiki pkg --help");
  EXPECT_EQ(r.err_json()["data"]["error"], "unknown command 'pkgs'");
}

TEST_F(HelpScreens, UnknownCommandIgnoresEnvironmentJsonSwitch) {
  sb.env["VORN_REZO_JSON"] = "1";
  auto r = sb.run_here({"relase"});
  EXPECT_EQ(r.status, 2);
  // Only the start is checked, and it must be the human error line.
  EXPECT_EQ(r.err.rfind("error: 'relase'", 0), 0u) << "the environment switch does not make it JSON";
}

TEST_F(HelpScreens, FlagsOnlyAndVerbHelpReachTheParser) {
  // Flags alone are not a help request: they go to the parser, which exits 2, and no root screen
  // is printed.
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
