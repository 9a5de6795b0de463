// The pkg argument tree: what the parser accepts and the values the
// dispatcher receives, and what it refuses (exit status 2).
#include <gtest/gtest.h>

#include "commands/mod.hpp"
#include "commands/pkg/pkg.hpp"

using namespace commands::pkg;

namespace {

// Prepends the program name and pkg so that the words are parsed as pkg's own arguments.
std::vector<std::string> line(const std::vector<std::string>& words) {
  std::vector<std::string> out{"vorn-rezo", "pkg"};
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

PkgCommand parse(const std::vector<std::string>& words) {
  auto cli = commands::Cli::parse_from(line(words));
  // std::get throws if the parsed top-level command is not the pkg arm.
  return std::get<PkgCommand>(cli.command);
}

template <class T> T parse_as(const std::vector<std::string>& words) {
  auto cmd = parse(words);
  // On a wrong arm this records a failure with the variant index and returns a default T, so the
  // test goes on instead of throwing.
  EXPECT_TRUE(std::holds_alternative<T>(cmd.sub)) << "arm index " << cmd.sub.index();
  return std::holds_alternative<T>(cmd.sub) ? std::get<T>(cmd.sub) : T{};
}

using Words = std::vector<std::string>;

}  // namespace

// An unknown first word switches to ExternalArgs, which keeps it and every later word verbatim,
// flags included. A --json before the unknown word is consumed as a global option and not kept.
TEST(PkgArgs, UnknownWordTakesEveryLaterWordVerbatim) {
  struct Case {
    Words in;
    Words words;
  };
  for (const Case& c : {
           Case{{"frobnicate"}, {"frobnicate"}},
           Case{{"frobnicate", "a", "--force", "--json", "-h", "b"},
                {"frobnicate", "a", "--force", "--json", "-h", "b"}},
           Case{{"--json", "frobnicate", "x"}, {"frobnicate", "x"}},
           Case{{"Install", "acme/tool"}, {"Install", "acme/tool"}},  // verbs are case-sensitive
           Case{{"instal"}, {"instal"}},
           Case{{"page", "list"}, {"page", "list"}},  // a top-level verb word is still pkg's catch-all
       }) {
    auto ext = parse_as<ExternalArgs>(c.in);
    EXPECT_EQ(ext.words, c.words);
  }
}

// Every word after the reference belongs to the message, flags included. A --json placed directly
// after the reference is still taken as global. An unknown option right after the reference, such
// as --next, starts the message, while before the reference it is refused.
TEST(PkgArgs, DeprecateKeepsEveryWordAfterTheReference) {
  struct Case {
    Words in;
    const char* reference;
    Words message;
  };
  for (const Case& c : {
           Case{{"deprecate", "o/s@1.0.0"}, "o/s@1.0.0", {}},
           Case{{"deprecate", "o/s@1.0.0", "use", "--next", "instead"}, "o/s@1.0.0", {"use", "--next", "instead"}},
           Case{{"deprecate", "o/s@1.0.0", "use", "--json"}, "o/s@1.0.0", {"use", "--json"}},
           Case{{"deprecate", "o/s@1.0.0", "--json", "use"}, "o/s@1.0.0", {"use"}},  // before the message: global
           Case{{"deprecate", "--json", "o/s@1.0.0", "x", "x"}, "o/s@1.0.0", {"x", "x"}},
           Case{{"deprecate", "o/s@1.0.0", "use", "-h", "--force"}, "o/s@1.0.0", {"use", "-h", "--force"}},
           Case{{"deprecate", "o/s@1.0.0", "--next", "instead"}, "o/s@1.0.0", {"--next", "instead"}},
           Case{{"deprecate", "o/s@1.0.0", "use", "--next="}, "o/s@1.0.0", {"use", "--next="}},
       }) {
    auto d = parse_as<DeprecateArgs>(c.in);
    EXPECT_EQ(d.reference, c.reference);
    EXPECT_EQ(d.message, c.message);
  }
}

// Positionals on both sides of a flag are gathered into refs in order. The platform value is taken
// unchecked at parse time, as "solaris" shows.
TEST(PkgArgs, ListsTakeEveryPositionalAroundTheirFlags) {
  auto u = parse_as<UninstallArgs>({"uninstall", "a/x", "--force", "b/y"});
  EXPECT_EQ(u.refs, (Words{"a/x", "b/y"}));
  EXPECT_TRUE(u.force);
  auto bare = parse_as<UninstallArgs>({"uninstall"});
  EXPECT_TRUE(bare.refs.empty());
  EXPECT_FALSE(bare.force);
  EXPECT_EQ(parse_as<UpdateArgs>({"update", "a", "b"}).refs, (Words{"a", "b"}));

  auto i = parse_as<install::InstallArgs>({"install", "a/x@^1", "--org", "acme", "b/y", "--platform", "solaris", "c"});
  EXPECT_EQ(i.refs, (Words{"a/x@^1", "b/y", "c"}));
  EXPECT_EQ(i.org, "acme");
  EXPECT_EQ(i.platform, "solaris");
  // Flags not given stay false.
  EXPECT_FALSE(i.dev || i.allow_unsigned || i.allow_sudo || i.ignore_scripts);
  EXPECT_TRUE(parse_as<install::InstallArgs>({"install"}).refs.empty());
}

// -D and --dev are the same option. The death test below refuses both given together.
TEST(PkgArgs, DevShortAndLongAlikeForInstallAndAdd) {
  EXPECT_TRUE(parse_as<install::InstallArgs>({"install", "-D", "x"}).dev);
  EXPECT_TRUE(parse_as<install::InstallArgs>({"install", "--dev"}).dev);
  auto add = parse_as<AddArgs>({"add", "x", "-D", "--allow-unsigned", "--allow-sudo", "--ignore-scripts"});
  EXPECT_TRUE(add.dev && add.allow_unsigned && add.allow_sudo && add.ignore_scripts);
  EXPECT_EQ(add.refs, Words{"x"});
}

TEST(PkgArgs, OptionalFieldsAbsentUnlessGiven) {
  auto link = parse_as<LinkArgs>({"link", "acme/tool"});
  EXPECT_EQ(link.reference, "acme/tool");
  EXPECT_FALSE(link.path);
  EXPECT_EQ(parse_as<LinkArgs>({"link", "--path", "../co", "acme/tool"}).path, "../co");
  EXPECT_FALSE(parse_as<BootstrapArgs>({"bootstrap"}).slug);
  EXPECT_EQ(parse_as<BootstrapArgs>({"bootstrap", "core"}).slug, "core");
  EXPECT_EQ(parse_as<ViewArgs>({"view", "acme/tool@1.2.0"}).reference, "acme/tool@1.2.0");
  EXPECT_TRUE(parse_as<VouchArgs>({"vouch", "a/b", "--remove"}).remove);
  EXPECT_TRUE(parse_as<OutdatedArgs>({"outdated", "--quiet"}).quiet);

  // A query with a space is one positional. The sort and type values are kept verbatim, and a
  // limit of 0 is accepted.
  auto s = parse_as<SearchArgs>({"search", "two words", "--type", "skill", "--sort", "weird", "--limit", "0"});
  EXPECT_EQ(s.query, "two words");
  EXPECT_EQ(s.type_filter, "skill");
  EXPECT_EQ(s.sort, "weird");
  EXPECT_EQ(s.limit, 0u);
  auto ch = parse_as<ChangelogArgs>({"changelog", "a/b"});
  // since and limit are optionals here, both empty when not given.
  EXPECT_FALSE(ch.since || ch.limit);

  // -m is the short form of the message option. Giving -m and --message together is refused below
  // as a duplicate.
  auto n = parse_as<NotesArgs>({"notes", "o/s@1.0.0", "-m", "Fixes", "--file", "notes.md"});
  EXPECT_EQ(n.message, "Fixes");
  EXPECT_EQ(n.file, "notes.md");

  auto init = parse_as<InitArgs>({"init", "my-page", "--type", "widget"});
  EXPECT_EQ(init.slug, "my-page");
  EXPECT_EQ(init.type_, "widget");
  EXPECT_FALSE(init.archetype || init.title || init.force);
  auto pack = parse_as<PackArgs>({"pack"});
  EXPECT_FALSE(pack.out || pack.include_media);
  EXPECT_EQ(parse_as<VersionArgs>({"version", "prerelease"}).kind, "prerelease");
  auto b = parse_as<BuildArgs>({"build", "a/b@1", "--run", "--platform", "macos"});
  EXPECT_TRUE(b.run);
  EXPECT_EQ(b.platform, "macos");
}

// "010" reads as ten, not octal, and the top accepted value is UINT64_MAX. The death test refuses
// one past it, with or without leading zeros. Both search and changelog apply the same rule.
TEST(PkgArgs, LimitIsReadAsDecimal) {
  struct Case {
    const char* value;
    std::uint64_t limit;
  };
  // Leading zeros never make a value too long: only its size counts.
  for (Case c : {Case{"010", 10}, Case{"7", 7}, Case{"18446744073709551615", UINT64_MAX},
                 Case{"000000000000000000005", 5}, Case{"0000000000000000000018446744073709551615", UINT64_MAX}}) {
    EXPECT_EQ(parse_as<SearchArgs>({"search", "q", "--limit", c.value}).limit, c.limit) << c.value;
    EXPECT_EQ(parse_as<ChangelogArgs>({"changelog", "a/b", "--limit", c.value}).limit, c.limit) << c.value;
  }
}

// --version here is the version to publish, not a global version flag.
TEST(PkgArgs, PublishOwnsItsVersionOption) {
  auto p = parse_as<publish::PublishArgs>({"publish", "--version", "2.1.0", "--tag", "beta"});
  EXPECT_EQ(p.version, "2.1.0");
  EXPECT_EQ(p.tag, "beta");
  EXPECT_FALSE(p.org || p.skip_lint || p.allow_fork || p.allow_secret || p.private_ || p.public_ || p.yes ||
               p.include_media);
  EXPECT_TRUE(parse_as<publish::PublishArgs>({"publish", "-y"}).yes);
  auto both = parse_as<publish::PublishArgs>({"publish", "--private", "--public"});
  // Both visibility flags are accepted together at parse time.
  EXPECT_TRUE(both.private_ && both.public_);  // refused later, by the publish runner
}

TEST(PkgArgs, DistTagSubVerbs) {
  auto add = parse_as<manage::DistTagCommand>({"dist-tag", "add", "o/s@1.0.0", "beta"});
  // add takes a reference and a tag, and ls takes only a reference. The death test refuses add
  // without its tag and an unknown sub-verb.
  ASSERT_TRUE(std::holds_alternative<manage::DistTagCommand::Add>(add.sub));
  EXPECT_EQ(std::get<manage::DistTagCommand::Add>(add.sub).tag, "beta");
  auto ls = parse_as<manage::DistTagCommand>({"dist-tag", "ls", "o/s"});
  ASSERT_TRUE(std::holds_alternative<manage::DistTagCommand::Ls>(ls.sub));
  EXPECT_EQ(std::get<manage::DistTagCommand::Ls>(ls.sub).reference, "o/s");
}

TEST(PkgArgs, NoArgumentVerbs) {
  // These indexes tie the test to the order of alternatives in the sub variant, so reordering that
  // variant changes them. A --json after ci is accepted as global.
  EXPECT_EQ(parse({"list"}).sub.index(), 5u);
  EXPECT_EQ(parse({"audit"}).sub.index(), 9u);
  EXPECT_EQ(parse({"ci", "--json"}).sub.index(), 12u);
}

TEST(PkgArgsDeathTest, RefusedCommandLinesExitWithStatus2) {
  // The threadsafe style runs each death check in a freshly started child, so the parser's exit
  // ends only that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each line must end the process with status 2: missing or extra positionals, options given
  // twice, a flag with a value, an option missing its value, a non-decimal or overflowing limit,
  // and unknown options.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {},                 // nothing after the verb: its help
           {"--bogus"},        // pkg has no options of its own
           {"list", "extra"},  // nothing may follow list, audit, ci
           {"audit", "x"},
           {"why"},                         // missing REFERENCE
           {"why", "a/b", "c/d"},           // extra positional
           {"link", "acme/tool", "../co"},  // the path is an option
           {"search"},
           {"search", "two", "words"},
           {"search", "q", "--limit", "ten"},
           {"search", "q", "--limit", "-1"},
           {"search", "q", "--limit", "0x10"},
           {"search", "q", "--limit", "1.5"},
           {"search", "q", "--limit", "18446744073709551616"},
           {"search", "q", "--limit", "000000000000000000018446744073709551616"},
           {"search", "q", "--limit", "1", "--limit", "2"},  // given twice
           {"uninstall", "--force", "--force"},
           {"uninstall", "--force=x"},  // a flag takes no value
           {"install", "--org", "a", "--org", "b"},
           {"install", "-D", "--dev"},
           {"notes", "r", "-m", "a", "--message", "b"},
           {"bootstrap", "a", "b"},
           {"pack", "--out"},  // option without its value
           {"init"},
           {"version"},
           {"verify"},
           {"dist-tag"},
           {"dist-tag", "add", "o/s@1.0.0"},
           {"dist-tag", "nope", "o/s"},
           {"deprecate"},
           {"deprecate", "--bogus", "o/s@1"},  // an unknown option before the reference
           {"install", "--bogus"},
       }) {
    std::string shown;
    // Joins the words only for the failure message.
    for (const auto& w : words) shown += w + " ";
    EXPECT_EXIT(commands::Cli::parse_from(line(words)), ::testing::ExitedWithCode(2), "") << shown;
  }
}

TEST(PkgArgsDeathTest, HelpWordIsNotTheCatchAll) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // help prints help and exits 0 rather than landing in ExternalArgs, even when followed by
  // another verb.
  EXPECT_EXIT(commands::Cli::parse_from(line({"help"})), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(commands::Cli::parse_from(line({"help", "list"})), ::testing::ExitedWithCode(0), "");
}

TEST(PkgSpecs, InstalledSpecsKeepOrderPreviousVersionsSortAndSkip) {
  Json installed = Json::parse(R"({"z/b": {"version": "2.0.0"}, "a/c": {"type": "app"}, "m": {"version": 3},
                                   "c": {"version": "1.0.0"}})");
  // Specs keep the input's key order (z/b before a/c). A missing or non-string version becomes
  // 0.0.0.
  EXPECT_EQ(installed_specs(installed), (Words{"z/b@2.0.0", "a/c@0.0.0", "m@0.0.0", "c@1.0.0"}));
  auto prev = previous_versions(installed);
  // previous_versions keeps only string versions, keyed and sorted by name through std::map. A
  // non-object body gives no specs.
  EXPECT_EQ(prev, (std::map<std::string, std::string>{{"c", "1.0.0"}, {"z/b", "2.0.0"}}));
  EXPECT_TRUE(installed_specs(Json::array()).empty());
}
