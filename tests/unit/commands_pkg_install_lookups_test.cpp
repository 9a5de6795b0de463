// Name lookups over the installed state and the sweep hints.
#include "commands/pkg/install/lookups.hpp"

#include <gtest/gtest.h>

using namespace commands::pkg::install;

namespace {
using Names = std::vector<std::string>;
}

// An exact key is returned as is. A reference containing "/" is never matched against slugs. A
// bare slug becomes the one key whose slug equals it. No match, more than one match, or a state
// that is not an object leaves the reference unchanged.
TEST(PkgLookups, ResolveInstalledName) {
  Json one = Json::parse(R"({"acme/tool": {"slug": "tool"}, "x/y": {"slug": "y"}})");
  Json two = Json::parse(R"({"acme/tool": {"slug": "tool"}, "other/tool": {"slug": "tool"}})");
  Json self = Json::parse(R"({"tool": {"slug": "nope"}, "acme/tool": {"slug": "tool"}})");
  struct Case {
    const Json* state;
    const char* ref;
    const char* name;
  };
  for (Case c : {
           Case{&one, "tool", "acme/tool"},
           Case{&two, "tool", "tool"},  // ambiguous: unchanged
           Case{&one, "acme/tool", "acme/tool"},
           Case{&one, "zzz/tool", "zzz/tool"},  // a "/" never searches slugs
           Case{&self, "tool", "tool"},         // an exact key wins
           Case{&one, "missing", "missing"},
       }) {
    EXPECT_EQ(resolve_installed_name(*c.state, c.ref), c.name) << c.ref;
  }
  EXPECT_EQ(resolve_installed_name(Json::array(), "tool"), "tool");
}

// Only entries whose dependencies field is an object holding the name count, whatever the range's
// type ("c" has the number 2). An array of dependencies, an entry that is not an object, and the
// package itself are all skipped.
TEST(PkgLookups, DependentsSkipThePackageItselfAndNonObjects) {
  Json s = Json::parse(R"({
    "lib/x": {"dependencies": {"lib/x": "*"}},
    "a": {"dependencies": {"lib/x": "^1"}},
    "b": {"dependencies": ["lib/x"]},
    "c": {"dependencies": {"lib/x": 2}},
    "d": 5
  })");
  EXPECT_EQ(dependents_of(s, "lib/x"), (Names{"a", "c"}));
  EXPECT_TRUE(dependents_of(s, "a").empty());
}

// Unlike dependents_of, the package's own declaration is kept. Only text ranges count, so "n" with
// the range 3 is dropped. The result is sorted by declarer name: "a", "b", "lib/x".
TEST(PkgLookups, ConflictDeclarersSortedTextRangesOnly) {
  Json s = Json::parse(R"({
    "b": {"dependencies": {"lib/x": "2.x"}},
    "a": {"dependencies": {"lib/x": "^1.0.0"}},
    "lib/x": {"dependencies": {"lib/x": "*"}},
    "n": {"dependencies": {"lib/x": 3}}
  })");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(conflict_declarers(s, "lib/x"), (std::vector<P>{{"a", "^1.0.0"}, {"b", "2.x"}, {"lib/x", "*"}}));
}

TEST(PkgLookups, ForbiddenRequestKeys) {
  Json specs = Json::parse(R"({"acme/tool": "latest", "acme/other": "^1", "tool": "1.0.0"})");
  struct Case {
    const char* forbidden;
    Names keys;
  };
  for (const Case& c : {
           // An exact key match returns only that key, so "tool" does not also pull in
           // "acme/tool". Without an exact match, every key whose slug equals the forbidden name's
           // slug is returned. "moved/tool" gives both "acme/tool" and "tool", and "other" gives
           // "acme/other".
           Case{"moved/tool", {"acme/tool", "tool"}},
           Case{"acme/other", {"acme/other"}},
           Case{"tool", {"tool"}},  // exact key first
           Case{"other", {"acme/other"}},
           Case{"nothing", {}},
       }) {
    EXPECT_EQ(forbidden_request_keys(specs, c.forbidden), c.keys) << c.forbidden;
  }
}

TEST(PkgLookups, ScriptFailedHint) {
  std::string long_failure(300, 'e');
  // After the replace, the text starts with the two-byte "é" and then "x". The first 121 bytes are
  // therefore 120 characters, the length the failure text is cut to.
  long_failure.replace(0, 3, "\xC3\xA9x");  // a two-byte character counts once
  auto h = script_failed_hint("acme/tool", long_failure);
  EXPECT_EQ(h.code, "SCRIPT_FAILED");
  EXPECT_EQ(h.level, hints::HintLevel::warn);
  EXPECT_EQ(h.message, "acme/tool: install script failed -- skipped (" + long_failure.substr(0, 121) + ")");
  EXPECT_EQ(h.action, "skipped; the rest of the update continued -- re-run its install or check its install.sh");
  EXPECT_FALSE(h.cmd);

  // The self-update cmd depends only on the slug after the owner, and a bare "vorn-wiki-cli" with
  // no owner gets none.
  for (const char* own : {"vorn/vorn-wiki-cli", "someone/vorn-wiki-cli"}) {
    auto o = script_failed_hint(own, "boom");
    EXPECT_EQ(o.message, std::string(own) + ": install script failed -- skipped (boom)");
    EXPECT_EQ(o.cmd, "vorn-wiki self-update") << own;
  }
  EXPECT_FALSE(script_failed_hint("vorn-wiki-cli", "boom").cmd);
}

// An owner-qualified slug without the "vorn-" prefix gets a rename suggestion with "vorn-" put
// before the slug. Other names, including one with an empty owner, get the generic action. The
// search query always uses the slug without its owner.
TEST(PkgLookups, StaleInstallHint) {
  struct Case {
    const char* name;
    const char* action;
    const char* cmd;
  };
  for (Case c : {
           Case{"acme/tool",
                "likely renamed (June slug consolidation) -- try reinstalling as acme/vorn-tool, or search to confirm "
                "the current name",
                "vorn-wiki discover search -q tool"},
           Case{"acme/vorn-tool", "reinstall under its current name, or search to find it",
                "vorn-wiki discover search -q vorn-tool"},
           Case{"tool", "reinstall under its current name, or search to find it", "vorn-wiki discover search -q tool"},
           Case{"/tool", "reinstall under its current name, or search to find it", "vorn-wiki discover search -q tool"},
       }) {
    auto h = stale_install_hint(c.name);
    EXPECT_EQ(h.code, "STALE_INSTALL");
    EXPECT_EQ(h.message, std::string(c.name) + " is installed but the registry no longer resolves it -- skipped");
    EXPECT_EQ(h.action, c.action) << c.name;
    EXPECT_EQ(h.cmd, c.cmd) << c.name;
  }
}
