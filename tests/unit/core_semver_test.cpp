/*
 * Exercises the semver helpers: parse and what it accepts, the orderings from cmp and
 * cmp_prerelease, range_includes with its yes/no/undecided answer, and bump's kinds and error
 * messages. Each test is table-driven. The name() helpers turn orderings and range results into
 * strings, so a failed EXPECT_EQ prints readable values.
 */
#include "core/semver.hpp"

#include <gtest/gtest.h>

#include "util/error.hpp"

using namespace core::semver;

namespace {
// A strong_ordering can only be compared with literal 0, which is what both tests below rely on.
const char* name(std::strong_ordering o) {
  return o < 0 ? "less" : o > 0 ? "greater" : "equal";
}
const char* name(RangeResult r) {
  return r == RangeResult::yes ? "yes" : r == RangeResult::no ? "no" : "undecided";
}
}  // namespace

TEST(SemverParse, AcceptsAndRejects) {
  // Leading and trailing whitespace, tabs included, is trimmed before parsing.
  auto v = parse("  1.2.3 \t");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_FALSE(v->pre);
  // Build metadata after "+" is dropped and is not kept in pre.
  EXPECT_EQ(parse("1.2.3-beta.1+build.7")->pre, "beta.1");
  EXPECT_EQ(parse("007.0.0")->major, 7u);
  EXPECT_EQ(parse("1.0.0-a..b")->pre, "a..b");
  // The largest 64-bit value is accepted. The failure list below holds that value plus one, so
  // overflow is rejected rather than wrapped.
  EXPECT_EQ(parse("18446744073709551615.0.0")->major, 18446744073709551615ull);
  // Rejected: a "v" prefix, two or four numeric parts, an empty pre or build part, an underscore,
  // overflow, an empty string, an inner space, and a numeric part made of non-ASCII bytes.
  for (const char* bad : {"v1.2.3", "1.2", "1.2.3.4", "1.2.3-", "1.2.3+", "1.2.3-beta_1", "18446744073709551616.0.0",
                          "", "1.2.3 4", "\xD9\xA1.2.3"})
    EXPECT_FALSE(parse(bad)) << bad;
}

TEST(SemverCmp, OrdersTheStandardChain) {
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                         "1.1.0",       "2.0.0"};
  // Each adjacent pair is checked in both directions, so a cmp that only got one direction right
  // would still fail.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_EQ(name(cmp(chain[i], chain[i + 1])), std::string("less")) << chain[i] << " vs " << chain[i + 1];
    EXPECT_EQ(name(cmp(chain[i + 1], chain[i])), std::string("greater")) << chain[i + 1];
  }
}

TEST(SemverCmp, EqualitiesAndByteFallback) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  };
  // When either side does not parse, cmp compares bytes. "1.10" vs "1.2" first differs at index 2,
  // where '1' < '2', giving less. 'v' > '1' and 'n' > '9' give greater. "1.2" is a prefix of
  // "1.2.0", so it is less. Build metadata and leading zeros ("01") do not affect a parsed
  // comparison.
  for (Case c : {Case{"1.2.3+a", "1.2.3+b", "equal"}, Case{" 1.2.3", "1.2.3", "equal"},
                 Case{"1.0.0-rc.01", "1.0.0-rc.1", "equal"}, Case{"1.10", "1.2", "less"},
                 Case{"v2.0.0", "1.0.0", "greater"}, Case{"next", "9.9.9", "greater"}, Case{"1.2", "1.2.0", "less"}})
    EXPECT_EQ(name(cmp(c.a, c.b)), std::string(c.want)) << c.a << " vs " << c.b;
}

TEST(SemverCmpPrerelease, Identifiers) {
  struct Case {
    const char* x;
    const char* y;
    const char* want;
  };
  // An empty identifier compares like 0 ("a..b" equals "a.0.b", "rc." equals "rc.0"). Numeric
  // identifiers sort below alphanumeric ones, and a shorter list sorts below a longer one that it
  // prefixes. The table also expects the 20-digit identifier to equal "0".
  for (Case c :
       {Case{"a.b", "a.b.c", "less"}, Case{"1", "a", "less"}, Case{"a", "1", "greater"}, Case{"a..b", "a.0.b", "equal"},
        Case{"12345678901234567890", "0", "equal"}, Case{"9223372036854775807", "9223372036854775806", "greater"},
        Case{"rc.", "rc.0", "equal"}, Case{"beta", "alpha", "greater"}, Case{"", "", "equal"}})
    EXPECT_EQ(name(cmp_prerelease(c.x, c.y)), std::string(c.want)) << c.x << " vs " << c.y;
}

TEST(SemverRange, Table) {
  struct Case {
    const char* range;
    const char* version;
    RangeResult want;
  };
  // One-letter aliases keep the table's rows short.
  const RangeResult Y = RangeResult::yes, N = RangeResult::no, U = RangeResult::undecided;
  // Empty, "latest" and "*" match anything, even non-semver text. A caret admits 1.5.0-beta but
  // not 1.2.3-beta, which is below the lower bound. For major 0, ^0.2.3 stays within 0.2.x and
  // ^0.0.3 allows only 0.0.3. ">=", "x" and "=" forms, and an unparseable version, answer
  // undecided. The last row checks that the bound above the maximum major does not overflow.
  for (Case c : {Case{"", "junk", Y},
                 Case{"latest", "whatever", Y},
                 Case{"  *  ", "1.0.0", Y},
                 Case{"^1.2.3", "1.9.9", Y},
                 Case{"^1.2.3", "1.5.0-beta", Y},
                 Case{"^1.2.3", "2.0.0", N},
                 Case{"^1.2.3", "2.0.0-beta", N},
                 Case{"^1.2.3", "1.2.3-beta", N},
                 Case{"^0.2.3", "0.2.9", Y},
                 Case{"^0.2.3", "0.3.0", N},
                 Case{"^0.0.3", "0.0.3", Y},
                 Case{"^0.0.3", "0.0.4", N},
                 Case{"~1.2.3", "1.2.7", Y},
                 Case{"~1.2.3", "1.3.0", N},
                 Case{"~1.2.3", "1.2.2", N},
                 Case{"1.2.3", "1.2.3+meta", Y},
                 Case{"1.2.3", "1.2.4", N},
                 Case{">=1.0.0", "2.0.0", U},
                 Case{"1.x", "1.2.0", U},
                 Case{"^1.2.3", "v1.5.0", U},
                 Case{"^ 1.2.3", "1.3.0", Y},
                 Case{"=1.2.3", "1.2.3", U},
                 Case{"^18446744073709551615.0.0", "18446744073709551615.9.9", Y}})
    EXPECT_EQ(name(range_includes(c.range, c.version)), std::string(name(c.want))) << c.range << " / " << c.version;
}

TEST(SemverBump, Kinds) {
  struct Case {
    const char* cur;
    const char* kind;
    const char* want;
  };
  // Every pre kind starts at beta.0, and "prerelease" on a release first bumps the patch. An
  // explicit version is returned verbatim, spaces included. "prerelease" increments a numeric last
  // identifier (beta.9 to beta.10, rc.007 to rc.8) and otherwise appends ".0", so "rc." gives
  // "rc..0". A patch at the 64-bit maximum is expected to become the 20-digit decimal rather than
  // wrap.
  for (Case c : {Case{"1.2.3", "patch", "1.2.4"}, Case{"1.2.3", "minor", "1.3.0"}, Case{"1.2.3", "major", "2.0.0"},
                 Case{"1.2.3", "premajor", "2.0.0-beta.0"}, Case{"1.2.3", "preminor", "1.3.0-beta.0"},
                 Case{"1.2.3", "prepatch", "1.2.4-beta.0"}, Case{"1.2.3", "prerelease", "1.2.4-beta.0"},
                 Case{"1.2.3", "0.0.1", "0.0.1"}, Case{"1.2.3", " 2.0.0+b ", " 2.0.0+b "},
                 Case{"1.2.3-beta.1", "patch", "1.2.4"}, Case{"1.2.3-beta.9", "prerelease", "1.2.3-beta.10"},
                 Case{"1.2.3-beta", "prerelease", "1.2.3-beta.0"}, Case{"1.2.3-rc.", "prerelease", "1.2.3-rc..0"},
                 Case{"1.2.3-rc.007", "prerelease", "1.2.3-rc.8"},
                 Case{"1.2.3-rc.99999999999999999999", "prerelease", "1.2.3-rc.1"}, Case{"01.2.3", "patch", "1.2.4"},
                 Case{"1.2.18446744073709551615", "patch", "1.2.18446744073709551616"}})
    EXPECT_EQ(bump(c.cur, c.kind), c.want) << c.cur << " " << c.kind;
}

TEST(SemverBump, Errors) {
  struct Case {
    const char* cur;
    const char* kind;
    const char* msg;
  };
  // Messages are compared whole. "Patch" fails because kinds are matched case-sensitively.
  for (Case c : {Case{"1.2.3", "Patch",
                      "unknown version bump kind: 'Patch'. Use patch/minor/major/premajor/preminor/prepatch/prerelease "
                      "or an explicit semver like 1.2.3."},
                 Case{"latest", "patch", "current version 'latest' is not valid semver"}}) {
    try {
      bump(c.cur, c.kind);
      // Reached only if bump returned instead of throwing.
      ADD_FAILURE() << c.kind;
    } catch (const util::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.msg);
    }
  }
}
