// Shared helpers of the verbs: path pieces, references and version specs.
#include "commands/common.hpp"

#include <gtest/gtest.h>

using namespace commands::common;

TEST(PathSegment, EncodesEachPieceKeepingOneSlash) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"alice/tool", "alice/tool"}, Case{"tool", "tool"}, Case{"my org/a b", "my%20org/a%20b"},
                 Case{"a/b/c", "a/b%2Fc"}, Case{"/tool", "/tool"}, Case{"alice/", "alice/"},
                 Case{"alice/caf\xC3\xA9", "alice/caf%C3%A9"}, Case{"x@1~_.-", "x%401~_.-"}}) {
    EXPECT_EQ(pkg_path_segment(c.in), c.out) << c.in;
  }
}

TEST(SplitRef, DistinguishesNoOwnerFromEmptyOwner) {
  EXPECT_FALSE(split_ref("tool").owner.has_value());
  EXPECT_EQ(split_ref("/tool").owner, std::optional<std::string>(""));
  EXPECT_EQ(split_ref("a/b/c").slug, "b/c");
}

TEST(SlugSpec, SplitsAtLastAt) {
  struct Case {
    const char* in;
    const char* slug;
    const char* version;
  };
  for (Case c :
       {Case{"alice/tool@1.2.3", "alice/tool", "1.2.3"}, Case{"alice/tool@", "alice/tool", "latest"},
        Case{"alice/tool", "alice/tool", "latest"}, Case{"a@b@c", "a@b", "c"}, Case{"@tool", "@tool", "latest"}}) {
    auto s = parse_slug_spec(c.in);
    EXPECT_EQ(s.slug, c.slug) << c.in;
    EXPECT_EQ(s.version, c.version) << c.in;
  }
}

// A whole "." or ".." piece is encoded so that it can never be resolved as
// a dot segment and move the request to another route.
TEST(PathSegment, DotPiecesNeverResolve) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"../x", "%2E%2E/x"}, Case{"a/..", "a/%2E%2E"}, Case{".", "%2E"}, Case{"a/.b", "a/.b"},
                 Case{"a/...", "a/..."}}) {
    EXPECT_EQ(pkg_path_segment(c.in), c.out) << c.in;
  }
}
