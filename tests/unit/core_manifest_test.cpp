/*
 * Tests how a package manifest is found and read, its field accessors, and validate_local's
 * findings. read_from prefers package.json to page.json and throws util::Error with a message
 * naming the problem. validate_local returns its messages in a fixed order, and the tests compare
 * them as whole vectors. k_valid passes with no findings, and most cases change one field of it.
 */
#include "core/manifest.hpp"

#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "util/error.hpp"

using core::manifest::Manifest;
using core::manifest::validate_local;
using testsupport::TempDir;

namespace {
// Builds a manifest from JSON text, named package.json, without touching disk.
Manifest of(const std::string& json) {
  return Manifest{"package.json", Json::parse(json)};
}

// Turns a util::Error from read_from into its message, or "" when reading succeeds; other
// exception types pass through.
std::string error_of(const std::filesystem::path& dir) {
  try {
    Manifest::read_from(dir);
  } catch (const util::Error& e) {
    return e.what();
  }
  return "";
}

const char* k_valid = R"({"slug": "tool", "version": "1.0.0", "type": "component",
  "description": "A perfectly fine description", "dependencies": {}})";
}  // namespace

// With both files present, package.json wins and file_name reports it.
TEST(ManifestRead, PrefersPackageJsonAndNamesTheFile) {
  TempDir both;
  both.write("package.json", R"({"slug": "a"})");
  both.write("page.json", R"({"slug": "b"})");
  auto m = Manifest::read_from(both.path());
  EXPECT_EQ(m.file_name, "package.json");
  EXPECT_EQ(m.slug(), "a");

  TempDir page_only;
  page_only.write("page.json", R"({"slug": "b", "version": 3})");
  m = Manifest::read_from(page_only.path());
  EXPECT_EQ(m.file_name, "page.json");
  EXPECT_EQ(m.slug(), "b");
  // A non-string version reads as absent.
  EXPECT_FALSE(m.version());
}

TEST(ManifestRead, Failures) {
  TempDir none;
  EXPECT_EQ(error_of(none.path()), "no package.json or page.json in " + none.path().string() +
                                       ". Run `vorn-wiki pkg init <slug>` to scaffold one.");
  TempDir dir_named;
  std::filesystem::create_directory(dir_named.path() / "package.json");
  // rfind at position 0 tests the prefix. A folder named package.json fails while being read, not
  // as missing.
  EXPECT_EQ(error_of(dir_named.path()).rfind("reading package.json: ", 0), 0u) << error_of(dir_named.path());
  TempDir bad;
  bad.write("package.json", "{nope");
  // Malformed JSON names the file and its folder.
  EXPECT_EQ(error_of(bad.path()).rfind("failed to parse package.json in " + bad.path().string() + ": ", 0), 0u);
}

TEST(Manifest, AccessorsAndSetStrKeepOrder) {
  auto m = of(R"({"b": 1, "slug": "x", "a": "y"})");
  EXPECT_EQ(m.str_field("a"), "y");
  EXPECT_FALSE(m.str_field("b"));
  // set_str replaces an existing key in place and appends a new one, and to_json_string keeps that
  // order with no spaces.
  m.set_str("slug", "z");
  m.set_str("new", "n");
  EXPECT_EQ(m.to_json_string(), R"({"b":1,"slug":"z","a":"y","new":"n"})");
  auto arr = of("[1, 2]");
  // On an array root set_str changes nothing and slug() is empty.
  arr.set_str("slug", "x");
  EXPECT_EQ(arr.to_json_string(), "[1,2]");
  EXPECT_FALSE(arr.slug());
}

TEST(ValidateLocal, RequiredFieldsInOrder) {
  TempDir d;
  std::vector<std::string> five = {"slug is required", "version is required", "type is required",
                                   "description is required", "dependencies is required (use {} if none)"};
  // An array root is reported like an empty object.
  EXPECT_EQ(validate_local(of("{}"), d.path()), five);
  EXPECT_EQ(validate_local(of("[]"), d.path()), five);
  EXPECT_TRUE(validate_local(of(k_valid), d.path()).empty());
}

TEST(ValidateLocal, Description) {
  TempDir d;
  struct Case {
    Json value;
    std::vector<std::string> want;
  };
  // Five two-byte sequences plus fifteen letters make 25 bytes but 20 characters, so length is
  // counted in characters. substr(2) removes one sequence, leaving 19.
  const std::string twenty_multibyte = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                       "abcdefghijklmno";  // 20 chars
  for (const Case& c : {
           // Text is trimmed before the length check, and placeholder texts get their own message
           // beside the length one. A row of spaces around a three-byte escape is treated as
           // empty.
           Case{"  TBD  ",
                {"description must be at least 20 characters", "description must be meaningful (not \"TBD\")"}},
           Case{"Initial Commit",
                {"description must be at least 20 characters",
                 "description must be meaningful (not \"Initial Commit\")"}},
           Case{" \xE2\x80\x83 ", {"description is required (must be non-empty)"}},
           Case{42, {"description must be a string"}},
           Case{twenty_multibyte, {}},
           Case{twenty_multibyte.substr(2), {"description must be at least 20 characters"}},
       }) {
    Json doc = Json::parse(k_valid);
    doc["description"] = c.value;
    EXPECT_EQ(validate_local(Manifest{"package.json", doc}, d.path()), c.want) << c.value.dump();
  }
}

TEST(ValidateLocal, DependencyKeysMustBeOwnerQualified) {
  TempDir d;
  Json doc = Json::parse(k_valid);
  // "a/b/c" passes. "tool" lacks an owner, and "/tool", "tool/" and "/" have an empty owner or
  // slug. The suggested slug is whichever piece is non-empty, or <slug> when neither is. Messages
  // follow key order, dependencies before devDependencies, and the string peerDependencies is not
  // checked.
  doc["dependencies"] = Json::parse(R"({"acme/tool": "1", "a/b/c": "1", "tool": "1", "/tool": "1"})");
  doc["devDependencies"] = Json::parse(R"({"tool/": "1", "/": "1"})");
  doc["peerDependencies"] = "not an object";
  auto msg = [](const char* key, const char* name, const char* bare) {
    return std::string(key) + " key '" + name + "' must be owner-qualified as <owner>/" + bare +
           " (slugs are per-owner; a bare ref is ambiguous)";
  };
  EXPECT_EQ(validate_local(Manifest{"package.json", doc}, d.path()),
            (std::vector<std::string>{msg("dependencies", "tool", "tool"), msg("dependencies", "/tool", "tool"),
                                      msg("devDependencies", "tool/", "tool"), msg("devDependencies", "/", "<slug>")}));
  doc["dependencies"] = nullptr;  // present, any type: passes
  doc.erase("devDependencies");
  EXPECT_TRUE(validate_local(Manifest{"package.json", doc}, d.path()).empty());
}

TEST(ValidateLocal, InstallScriptChecksOnlyForAppAndSkill) {
  // The type match is case-sensitive, so "App" skips the install checks.
  for (const char* type : {"component", "App"}) {
    TempDir d;
    Json doc = Json::parse(k_valid);
    doc["type"] = type;
    EXPECT_TRUE(validate_local(Manifest{"package.json", doc}, d.path()).empty()) << type;
  }
  TempDir d;
  Json doc = Json::parse(k_valid);
  doc["type"] = "app";
  doc["install"] = {{"binary_path", "././bin/tool"}};
  // Without scripts both script values are reported, then the two missing files, then binary_path.
  // "././bin/tool" is satisfied by bin/tool once that file is written.
  EXPECT_EQ(validate_local(Manifest{"package.json", doc}, d.path()),
            (std::vector<std::string>{
                "scripts.install must be \"./install.sh\"", "scripts.uninstall must be \"./uninstall.sh\"",
                "install.sh missing from project root", "uninstall.sh missing from project root",
                "install.binary_path \"././bin/tool\" is declared but not in the package: ship the binary (or fix "
                "the path)"}));
  d.write("install.sh", "");
  d.write("uninstall.sh", "");
  d.write("bin/tool", "");
  doc["scripts"] = {{"install", "./install.sh"}, {"uninstall", "./uninstall.sh"}};
  EXPECT_TRUE(validate_local(Manifest{"package.json", doc}, d.path()).empty());
  // Absolute and home-relative binary paths lie outside the package and are not checked.
  for (const char* outside : {"/usr/bin/nothing-here", "~/bin/tool"}) {
    doc["install"]["binary_path"] = outside;
    EXPECT_TRUE(validate_local(Manifest{"package.json", doc}, d.path()).empty()) << outside;
  }
  // A dangling symbolic link cannot be reported on.
  std::filesystem::remove(d.path() / "uninstall.sh");
  // The link points at a missing file, so uninstall.sh counts as missing.
  std::filesystem::create_symlink("missing", d.path() / "uninstall.sh");
  EXPECT_EQ(validate_local(Manifest{"package.json", doc}, d.path()),
            std::vector<std::string>{"uninstall.sh missing from project root"});
}
