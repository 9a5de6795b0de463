// list, why, link and unlink on a temporary install prefix, with the state
// file's exact bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli_runner.hpp"

using testsupport::Sandbox;
namespace fs = std::filesystem;

namespace {

// These tests expect the program's install prefix at root/prefix, with its state in
// .installed.json. No registry is scripted, so every verb here must work from disk alone.
struct PkgStore : ::testing::Test {
  Sandbox sb;
  fs::path prefix() const { return sb.root() / "prefix"; }
  fs::path installed() const { return prefix() / ".installed.json"; }

  // Creates parent folders. Binary mode keeps the bytes exact, with no newline translation.
  void write(const fs::path& p, const std::string& text) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Reads raw bytes. A missing file reads as the empty string, because nothing can be copied from
  // the closed buffer.
  std::string read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The state file with every timestamp replaced by T.
  std::string installed_bytes() const {
    // Matches UTC timestamps with milliseconds, such as the installedAt value. It is static, so it
    // is compiled once.
    static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    return std::regex_replace(read(installed()), stamp, "T");
  }
  // An empty manifest string leaves the checkout without a package.json.
  fs::path checkout(const std::string& name, const std::string& manifest) const {
    fs::path dir = sb.root() / name;
    fs::create_directories(dir);
    if (!manifest.empty()) write(dir / "package.json", manifest);
    return dir;
  }
};

// The records have mixed shapes. "solo" has a numeric version and no owner. "acme/kit" lists its
// dependencies as an array. "weird" is a bare number. Two records share the slug "tool".
const char* k_installed_fixture = R"({
  "acme/lib": {"version": "1.0.0", "type": "app", "owner": "acme", "slug": "lib", "dependencies": {}},
  "acme/tool": {"version": "2.0.0", "type": "app", "owner": "acme", "slug": "tool",
                "dependencies": {"acme/lib": "^1", "other/x": "*"}},
  "solo": {"version": 3, "slug": "solo"},
  "acme/kit": {"version": "0.1.0", "owner": "acme", "slug": "kit", "dependencies": ["acme/lib"]},
  "weird": 7,
  "other/tool": {"version": "1.0.0", "owner": "other", "slug": "tool", "dependencies": {"acme/lib": "2"}}
})";

}  // namespace

TEST_F(PkgStore, ListWithoutStateIsEmpty) {
  auto r = sb.run_here({"pkg", "list", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The exact envelope bytes: two-space indentation and a trailing newline.
  EXPECT_EQ(r.out, "{\n  \"status\": \"ok\",\n  \"data\": {\n    \"count\": 0,\n    \"packages\": []\n  }\n}\n");
  // With no state file, even the prefix folder is not created.
  EXPECT_FALSE(fs::exists(prefix()));  // reading creates nothing
}

TEST_F(PkgStore, ListRowsInStoredOrder) {
  write(installed(), k_installed_fixture);
  auto r = sb.run_here({"pkg", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Rows keep file order. Missing fields become null, and "weird" gets a null version.
  // "dependencies" counts object keys, so acme/tool has 2 and other/tool has 1. acme/kit's array
  // counts 0.
  EXPECT_EQ(r.out_json().dump(),
            R"({"count":6,"packages":[)"
            R"({"name":"acme/lib","version":"1.0.0","type":"app","owner":"acme","dependencies":0},)"
            R"({"name":"acme/tool","version":"2.0.0","type":"app","owner":"acme","dependencies":2},)"
            R"({"name":"solo","version":3,"type":null,"owner":null,"dependencies":0},)"
            R"({"name":"acme/kit","version":"0.1.0","type":null,"owner":"acme","dependencies":0},)"
            R"({"name":"weird","version":null,"type":null,"owner":null,"dependencies":0},)"
            R"({"name":"other/tool","version":"1.0.0","type":null,"owner":"other","dependencies":1}]})");
}

TEST_F(PkgStore, ListTreatsInvalidStateAsEmpty) {
  // Unparseable state is read as empty, and the exit status stays 0.
  write(installed(), "{ broken");
  auto r = sb.run_here({"pkg", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out_json().dump(), R"({"count":0,"packages":[]})");
}

TEST_F(PkgStore, WhyNamesDependentsInStoredOrder) {
  write(installed(), k_installed_fixture);
  struct Case {
    const char* ref;
    const char* data;
  };
  // The bare "lib" resolves to acme/lib because only one record carries that slug. Each dependent
  // pair holds the dependent and the key it depends under, in stored order. acme/kit's array entry
  // is not counted, and other/tool counts despite its range "2".
  for (Case c : {
           Case{"acme/lib", R"j({"package":"acme/lib","reason":"required by 2 installed package(s)",)j"
                            R"j("dependents":[["acme/tool","acme/lib"],["other/tool","acme/lib"]]})j"},
           Case{"lib", R"j({"package":"acme/lib","reason":"required by 2 installed package(s)",)j"
                       R"j("dependents":[["acme/tool","acme/lib"],["other/tool","acme/lib"]]})j"},
           Case{"kit", R"j({"package":"acme/kit",)j"
                       R"j("reason":"installed directly (no other installed package depends on it)",)j"
                       R"j("dependents":[]})j"},
       }) {
    auto r = sb.run_here({"pkg", "why", c.ref});
    EXPECT_EQ(r.status, 0) << c.ref << ": " << r.err;
    EXPECT_EQ(r.out_json().dump(), c.data) << c.ref;
  }
}

TEST_F(PkgStore, WhyFailsForWhatIsNotInstalled) {
  write(installed(), k_installed_fixture);
  struct Case {
    const char* ref;
    const char* error;
  };
  // Two records carry the slug "tool", so the bare name is reported as not installed. The exit
  // status is 1, stdout stays empty and the error envelope goes to stderr.
  for (Case c : {Case{"tool", "tool is not installed"},  // two records carry the slug
                 Case{"acme/nope", "acme/nope is not installed"}}) {
    auto r = sb.run_here({"pkg", "why", c.ref, "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["status"], "error");
    EXPECT_EQ(r.err_json()["data"], Json::parse(std::string(R"({"error":")") + c.error + "\"}"));
  }
}

TEST_F(PkgStore, LinkReplacesAnInstalledPackageInPlace) {
  // The acme/tool record carries a type and an integrity, and the link replaces both.
  write(installed(), R"({"acme/lib": {"version": "1.0.0"}, "acme/tool": {"version": "2.0.0", "type": "app",)"
                     R"( "integrity": "sha256-x"}, "z": {"version": "1"}})");
  write(prefix() / "acme" / "tool" / "index.js", "installed");
  fs::path co = checkout("co", R"({"slug": "tool", "version": "3.0.0-dev"})");

  // The "@^2" range is accepted, and it does not reach the new record.
  auto r = sb.run_here({"pkg", "link", "acme/tool@^2", "--path", co.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  fs::path real = fs::canonical(co);
  fs::path target = prefix() / "acme" / "tool";
  EXPECT_EQ(r.out, "{\n  \"status\": \"ok\",\n  \"data\": {\n    \"linked\": \"acme/tool\",\n    \"path\": \"" +
                       real.string() + "\",\n    \"target\": \"" + target.string() +
                       "\"\n  },\n  \"hints\": [\n    {\n      \"level\": \"info\",\n      \"code\": \"LINKED\",\n"
                       "      \"message\": \"acme/tool now resolves to your local checkout\",\n"
                       "      \"cmd\": \"vorn-wiki pkg unlink acme/tool\"\n    }\n  ]\n}\n");
  // The installed directory is replaced by a symlink to the checkout's canonical path. The
  // checkout's own files remain.
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(fs::read_symlink(target), real);
  EXPECT_TRUE(fs::exists(co / "package.json"));
  // The record keeps its place between acme/lib and z. Its fields are rebuilt: the version comes
  // from the checkout's manifest (3.0.0-dev), the owner and slug from the reference, and type and
  // integrity are gone.
  EXPECT_EQ(installed_bytes(), "{\n"
                               "  \"acme/lib\": {\n    \"version\": \"1.0.0\"\n  },\n"
                               "  \"acme/tool\": {\n"
                               "    \"version\": \"3.0.0-dev\",\n"
                               "    \"owner\": \"acme\",\n"
                               "    \"slug\": \"tool\",\n"
                               "    \"linked\": true,\n"
                               "    \"linked_path\": \"" +
                                   real.string() +
                                   "\",\n"
                                   "    \"installedAt\": \"T\"\n"
                                   "  },\n"
                                   "  \"z\": {\n    \"version\": \"1\"\n  }\n"
                                   "}");
}

TEST_F(PkgStore, LinkDefaultsToTheCurrentDirectoryAndWarnsOnSlugMismatch) {
  fs::path co = checkout("work", R"({"slug": "other-tool"})");
  // No --path, so the working directory is linked.
  auto r = sb.run_here({"pkg", "link", "tool", "--json"}, "", co);
  ASSERT_EQ(r.status, 0) << r.err;
  auto env = r.out_json();
  // The slug warning comes before LINKED.
  ASSERT_EQ(env["hints"].size(), 2u);
  EXPECT_EQ(env["hints"][0].dump(),
            R"({"level":"warn","code":"LINK_SLUG_MISMATCH",)"
            R"("message":"the checkout declares slug 'other-tool', but you are linking it as 'tool'"})");
  EXPECT_EQ(env["hints"][1]["code"], "LINKED");
  EXPECT_EQ(fs::read_symlink(prefix() / "tool"), fs::canonical(co));
  // A bare name gives a null owner and a target at prefix/tool. The checkout declares no version,
  // so the record's version is "linked".
  EXPECT_EQ(installed_bytes(),
            "{\n  \"tool\": {\n    \"version\": \"linked\",\n    \"owner\": null,\n    \"slug\": \"tool\",\n"
            "    \"linked\": true,\n    \"linked_path\": \"" +
                fs::canonical(co).string() + "\",\n    \"installedAt\": \"T\"\n  }\n}");
}

TEST_F(PkgStore, LinkRefusalsLeaveTheDiskAlone) {
  fs::path file = sb.root() / "a-file";
  write(file, "x");
  // This checkout has no package.json, yet it is a real directory, so the name cases below fail on
  // the name.
  fs::path co = checkout("co", "");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : {
           // The cases, in order: a regular file, a missing path (with the OS error text), owner
           // "..", slug "..", a slug holding "/", and an empty slug.
           Case{{"acme/tool", "--path", file.string()}, "link source " + file.string() + " is not a directory"},
           Case{{"acme/tool", "--path", (sb.root() / "missing").string()},
                "resolving link source " + (sb.root() / "missing").string() +
                    ": No such file or directory (os error 2)"},
           Case{{"../escape", "--path", co.string()},
                R"(unsafe package owner "..": a name must not be "." or ".." nor contain "/" or NUL)"},
           Case{{"acme/..", "--path", co.string()},
                R"(unsafe package slug "..": a name must not be "." or ".." nor contain "/" or NUL)"},
           Case{{"acme/a/b", "--path", co.string()},
                R"(unsafe package slug "a/b": a name must not be "." or ".." nor contain "/" or NUL)"},
           Case{{"acme/", "--path", co.string()}, R"(unsafe package slug "": the slug is empty)"},
       }) {
    std::vector<std::string> args{"pkg", "link"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_json()["data"]["error"], c.error);
  }
  // Every refusal left the prefix uncreated, and "../escape" produced nothing outside it.
  EXPECT_FALSE(fs::exists(prefix()));
  EXPECT_FALSE(fs::exists(sb.root() / "escape"));
}

TEST_F(PkgStore, LinkFromInsideTheModuleDirectoryKeepsIt) {
  fs::path module = prefix() / "acme" / "tool";
  write(module / "package.json", R"({"slug": "tool"})");
  write(module / "src" / "main.js", "code");
  // Both the module directory and a folder inside it are refused, since replacing the module with
  // a symlink would remove the source.
  for (const fs::path& from : {module, module / "src"}) {
    auto r = sb.run_here({"pkg", "link", "acme/tool", "--json"}, "", from);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_json()["data"]["error"], "link source " + from.string() + " lies inside the module directory " +
                                                 module.string() + " that linking would replace");
  }
  // The module's files and directory survive every refusal.
  EXPECT_EQ(read(module / "src" / "main.js"), "code");
  EXPECT_FALSE(fs::is_symlink(module));
}

TEST_F(PkgStore, UnlinkSwapsTheLastEntryIntoTheFreedSlot) {
  fs::path co = checkout("co", R"({"version": "1.0.0"})");
  write(installed(), R"({"a": {"version": "1"}, "b": {"version": "2"}, "c": {"version": "3"}})");
  // After the link, the state holds a, b, c, then acme/tool.
  ASSERT_EQ(sb.run_here({"pkg", "link", "acme/tool", "--path", co.string()}).status, 0);
  // Something installed after the link: it ends up in the link's place.
  std::string text = read(installed());
  // Inserts "d" before the final brace, making it the last entry, after acme/tool.
  text.insert(text.rfind('}'), ",\n  \"d\": {\n    \"version\": \"4\"\n  }\n");
  write(installed(), text);

  auto r = sb.run_here({"pkg", "unlink", "acme/tool", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"].dump(), R"({"unlinked":"acme/tool","removed_link":true})");
  EXPECT_EQ(r.out_json()["hints"].dump(),
            R"([{"level":"info","code":"UNLINKED","message":"acme/tool is no longer linked to a local checkout",)"
            R"("action":"reinstall the published version if you need it","cmd":"vorn-wiki pkg install acme/tool"}])");
  // symlink_status does not follow the link, so this checks that the link itself is gone, not just
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix() / "acme" / "tool")));
  EXPECT_TRUE(fs::exists(co / "package.json"));  // the checkout itself stays
  // Exact bytes: a, b, c, d, with two-space indentation and no trailing newline.
  EXPECT_EQ(read(installed()), "{\n  \"a\": {\n    \"version\": \"1\"\n  },\n  \"b\": {\n    \"version\": \"2\"\n  },\n"
                               "  \"c\": {\n    \"version\": \"3\"\n  },\n  \"d\": {\n    \"version\": \"4\"\n  }\n}");
}

TEST_F(PkgStore, UnlinkAfterTheLinkWasDeletedByHand) {
  fs::path co = checkout("co", "");
  ASSERT_EQ(sb.run_here({"pkg", "link", "acme/tool", "--path", co.string()}).status, 0);
  // Deletes the symlink by hand. The record still says linked.
  fs::remove(prefix() / "acme" / "tool");
  auto r = sb.run_here({"pkg", "unlink", "acme/tool"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json().dump(), R"({"unlinked":"acme/tool","removed_link":false})");
  // Unlink still drops the record and reports removed_link false. An empty state is written as
  // "{}".
  EXPECT_EQ(read(installed()), "{}");
}

TEST_F(PkgStore, UnlinkLeavesANormalInstallAlone) {
  const std::string state = "{\n  \"acme/tool\": {\n    \"version\": \"2.0.0\",\n    \"linked\": false\n  }\n}";
  write(installed(), state);
  write(prefix() / "acme" / "tool" / "index.js", "installed");
  // The "@2.0.0" version is accepted. The record's "linked" is false, so the command refuses.
  auto r = sb.run_here({"pkg", "unlink", "acme/tool@2.0.0", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "acme/tool is not linked");
  // Both the state and the installed files stay byte-identical.
  EXPECT_EQ(read(installed()), state);
  EXPECT_EQ(read(prefix() / "acme" / "tool" / "index.js"), "installed");
}
