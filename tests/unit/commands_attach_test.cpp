// Image embeds of `--image`: alternative text, content types, and where
// the embed goes in a body.
#include <gtest/gtest.h>

#include "commands/attach/attach.hpp"

namespace attach = commands::attach;

namespace {

// The alternative text is the final component without its last extension;
// "image" only when the path has no final component.
TEST(DiscussionAttach, AltTextIsTheFileStem) {
  struct Case {
    const char* path;
    const char* alt;
  };
  for (Case c : {
           // Worked cases: "..png" drops ".png" and leaves "."; "..." drops its last "." and
           // leaves "..". ".hidden" has no further dot and is kept whole. "x/..", "." and "dir/"
           // have no final file component, so they give "image".
           Case{"..png", "."},
           Case{"x/...gif", ".."},
           Case{"...", ".."},
           Case{".a.b", ".a"},
           Case{"shot.", "shot"},
           Case{"photo", "photo"},
           Case{"v1.2/shot", "shot"},
           Case{"x/..", "image"},
           Case{".", "image"},
           Case{"", "image"},
           Case{"dir/", "image"},
       }) {
    EXPECT_EQ(attach::markdown_embed(c.path, "u"), std::string("![") + c.alt + "](u)") << c.path;
  }
}

TEST(DiscussionAttach, ContentTypesAndEmbeds) {
  struct Mime {
    const char* path;
    std::optional<std::string> type;
  };
  // Lookup is by the last extension, case-insensitively, over five image types. A bare name "png"
  // with no dot also maps to image/png, while svg, tiff, no extension or a trailing ".bak" give
  // nullopt.
  std::vector<Mime> mimes = {
      {"shot.PNG", "image/png"},     {"a/photo.jpeg", "image/jpeg"}, {"photo.JpG", "image/jpeg"},
      {"anim.gif", "image/gif"},     {"pic.webp", "image/webp"},     {"png", "image/png"},
      {"diagram.svg", std::nullopt}, {"shot.tiff", std::nullopt},    {"noext", std::nullopt},
      {"v1.2/shot", std::nullopt},   {"shot.png.bak", std::nullopt},
  };
  for (const auto& m : mimes) EXPECT_EQ(attach::mime_for(m.path), m.type) << m.path;

  EXPECT_EQ(attach::markdown_embed("dir/shot.PNG", "https://x/y.png"), "![shot](https://x/y.png)");
  EXPECT_EQ(attach::markdown_embed("a.tar.gz", "u"), "![a.tar](u)");
  EXPECT_EQ(attach::markdown_embed(".hidden", "u"), "![.hidden](u)");

  struct Body {
    std::optional<std::string> body;
    std::string out;
  };
  // An absent or whitespace-only body gives the embed alone. Any other body is kept exactly as
  // written, followed by "\n\n" and the embed, so a body that ends in a newline ends up with three
  // before it.
  std::vector<Body> bodies = {
      {std::nullopt, "E"},         {"", "E"}, {" \n\t ", "E"}, {"line", "line\n\nE"}, {"line\n", "line\n\n\nE"},
      {"  pad  ", "  pad  \n\nE"},
  };
  for (const auto& b : bodies) EXPECT_EQ(attach::append_embed(b.body, "E"), b.out);
}

}  // namespace
