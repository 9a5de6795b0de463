/*
 * Tests the front-matter reader of core::lint with tables of cases run in loops. frontmatter_body
 * returns the text between an opening "---" at the very start and the closing "---" line, or
 * nothing. analyze_frontmatter parses that text as YAML and sets strict_yaml when the parse
 * succeeds. It reports name and description only when they resolve to non-blank texts, and falls
 * back to a tolerant line reading when the parse fails. fix_frontmatter rewrites recoverable lines
 * and returns nothing when there is nothing to change.
 */
#include "core/lint/frontmatter.hpp"

#include <gtest/gtest.h>

using namespace core::lint;

namespace {
// Brackets a present value so that an empty text shows as "<>" and stays distinct from "absent" in
// failure messages.
std::string opt(const std::optional<std::string>& v) {
  return v ? "<" + *v + ">" : "absent";
}
}  // namespace

TEST(Frontmatter, BodyAndStrictOrTolerantReading) {
  struct Case {
    std::string text;
    bool has_body;
    std::string body;
    bool strict;
    std::string name, description;
  };
  // The opening "---" must be the first bytes: a leading newline or byte-order mark yields no
  // body, while "---name: x" and a "----" closing line still count. With CRLF input the body keeps
  // the final "\r" before the closing line. Scalars follow the YAML core schema, so 5, true, ~,
  // 0x1F and 1.5e3 are not texts, while yes and 1.2.3 are.
  const Case cases[] = {
      {"---\nname: x\ndescription: y\n---\n# Body\n", true, "name: x\ndescription: y", true, "<x>", "<y>"},
      {"---\nname: x\ndescription: y\n", false, "", false, "", ""},
      {"\n---\nname: x\n---\n", false, "", false, "", ""},
      {"\xEF\xBB\xBF---\nname: x\n---\n", false, "", false, "", ""},
      {"---\r\nname: x\r\ndescription: y\r\n---\r\n", true, "name: x\r\ndescription: y\r", true, "<x>", "<y>"},
      {"---name: x\n---", true, "name: x", true, "<x>", "absent"},
      {"---\nname: x\n----\n", true, "name: x", true, "<x>", "absent"},
      // colon-space in a plain value: YAML refuses, the tolerant reader recovers it
      {"---\nname: tool\ndescription: Use when: the user asks\n---\n", true,
       "name: tool\ndescription: Use when: the user asks", false, "<tool>", "<Use when: the user asks>"},
      // core schema: numbers, booleans and nulls are not texts; quoted ones are
      {"---\nname: 5\ndescription: true\n---\n", true, "name: 5\ndescription: true", true, "absent", "absent"},
      {"---\nname: ~\ndescription: '5'\n---\n", true, "name: ~\ndescription: '5'", true, "absent", "<5>"},
      {"---\nname: !!str 5\ndescription: \"  \"\n---\n", true, "name: !!str 5\ndescription: \"  \"", true, "<5>",
       "absent"},
      {"---\nname: 0x1F\ndescription: 1.5e3\n---\n", true, "name: 0x1F\ndescription: 1.5e3", true, "absent", "absent"},
      {"---\nname: [a]\ndescription: {b: c}\n---\n", true, "name: [a]\ndescription: {b: c}", true, "absent", "absent"},
      {"---\nname: yes\ndescription: 1.2.3\n---\n", true, "name: yes\ndescription: 1.2.3", true, "<yes>", "<1.2.3>"},
      // a plain string document is strict YAML but read tolerantly
      {"---\njust text\n---\n", true, "just text", true, "absent", "absent"},
      // a mapping never falls back to the tolerant reading
      {"---\nname: x\nother: 1\n---\n", true, "name: x\nother: 1", true, "<x>", "absent"},
  };
  for (const auto& c : cases) {
    auto body = frontmatter_body(c.text);
    ASSERT_EQ(body.has_value(), c.has_body) << c.text;
    auto report = analyze_frontmatter(c.text);
    // Both readers must agree on whether front matter exists at all.
    ASSERT_EQ(report.has_value(), c.has_body) << c.text;
    if (!c.has_body) continue;
    EXPECT_EQ(std::string(*body), c.body) << c.text;
    EXPECT_EQ(report->strict_yaml, c.strict) << c.text;
    EXPECT_EQ(opt(report->name), c.name) << c.text;
    EXPECT_EQ(opt(report->description), c.description) << c.text;
  }
}

// Under a local tag the value is what was written: quoted or block scalars
// are texts, plain ones resolve by the core schema.
TEST(Frontmatter, LocalTagKeepsTheWrittenStyle) {
  struct Case {
    std::string body, name;
  };
  // Anchors, comments, folded block scalars, verbatim tags, flow mappings, a byte-order mark
  // inside the body and an alias to a tagged node must all keep the written style.
  const Case cases[] = {
      {"name: !label \"5\"", "<5>"},
      {"name: !label '5'", "<5>"},
      {"name: !label 5", "absent"},
      {"name: !label true", "absent"},
      {"name: !label tool", "<tool>"},
      {"name: &a !label \"5\"", "<5>"},
      {"name: !label &a '~'", "<~>"},
      {"name: !label # why\n  \"5\"", "<5>"},
      {"name: !label >-\n  5", "<5>"},
      {"name: !<tag:example.com,2024:n> \"5\"", "<5>"},
      {"{description: x, name: !label \"5\"}", "<5>"},
      {"\xEF\xBB\xBFname: !label \"5\"", "<5>"},
      {"a: &x !label \"5\"\nname: *x", "<5>"},
  };
  for (const auto& c : cases) {
    auto report = analyze_frontmatter("---\n" + c.body + "\n---\n");
    // Every body parses strictly, so these names come from the YAML reading rather than the
    // fallback.
    ASSERT_TRUE(report && report->strict_yaml) << c.body;
    EXPECT_EQ(opt(report->name), c.name) << c.body;
  }
}

TEST(Frontmatter, TolerantField) {
  struct Case {
    std::string body, key, value;
  };
  // Quotes are stripped only when they pair. An empty quoted value and an indented key count as
  // absent, the first of repeated keys wins, and the key must match whole. Folded and literal
  // blocks both join their lines with single spaces, skip blank lines and stop at the first
  // unindented line, so "four" after "next: x" is dropped.
  const Case cases[] = {
      {"name: \"quoted: x\"", "name", "<quoted: x>"},
      {"name: \"\"", "name", "absent"},
      {"name: 'a\"", "name", "<'a\">"},
      {"name: 'single'", "name", "<single>"},
      {"  name: indented", "name", "absent"},
      {"name: first\nname: second", "name", "<first>"},
      {"description: >-\n  one\n  two\n\n  three\nnext: x\n  four", "description", "<one two three>"},
      {"description: |\n  a\n  b", "description", "<a b>"},
      {"description:\nnot: indented", "description", "absent"},
      {"description: a: b\r\nname: n\r", "description", "<a: b>"},
      {"names: x", "name", "absent"},
  };
  for (const auto& c : cases) EXPECT_EQ(opt(tolerant_field(c.body, c.key)), c.value) << c.body;
}

TEST(Frontmatter, FixRewritesOnlyRecoverableLinesByteExactly) {
  struct Case {
    std::string text;
    std::optional<std::string> fixed;
    bool strict_after = true;
  };
  // A recoverable line is a plain name or description value containing a colon-space; it becomes a
  // ">-" block with the text indented two spaces. Other keys are left alone, so the second case
  // still fails strict parsing. Already-valid text, failures with no recoverable line, unclosed
  // front matter and colon-spaces already inside a block all give nullopt.
  const Case cases[] = {
      {"---\nname: tool\ndescription: Use when: the user asks\n---\n# Body: x\n",
       "---\nname: tool\ndescription: >-\n  Use when: the user asks\n---\n# Body: x\n"},
      // both keys and repeated keys are rewritten; quoted and block values are not
      {"---\nname: a: b\ndescription: 'c: d'\nname: e: f\nother: g: h\n---",
       "---\nname: >-\n  a: b\ndescription: 'c: d'\nname: >-\n  e: f\nother: g: h\n---", false},
      // CRLF: the rewritten front matter uses line feeds, the tail keeps its bytes
      {"---\r\nname: x\r\ndescription: Use when: asked\r\n---\r\nbody\r\n",
       "---\nname: x\ndescription: >-\n  Use when: asked\n---\r\nbody\r\n"},
      {"---\nname: x\ndescription: fine\n---\n", std::nullopt},            // parses: nothing to fix
      {"---\nname: x\ndescription: \"a: b\nbroken\n---\n", std::nullopt},  // fails, but nothing recoverable
      {"---\nname: x\ndescription: a: b\n", std::nullopt},                 // unclosed
      {"---\nname: x\ndescription: >-\n  a: b\n  c: d: e\n---\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto fixed = fix_frontmatter(c.text);
    EXPECT_EQ(fixed, c.fixed) << c.text;
    if (!fixed) continue;
    // Fixing must be idempotent: running it on its own output finds nothing more.
    EXPECT_EQ(fix_frontmatter(*fixed), std::nullopt) << "second fix changes nothing: " << *fixed;
    auto report = analyze_frontmatter(*fixed);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->strict_yaml, c.strict_after) << *fixed;
  }
}
