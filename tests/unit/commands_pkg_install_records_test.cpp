// The resolve exchange, the installed and lock records, and the install
// options.
#include "commands/pkg/install/records.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace commands::pkg::install;

// The platform defaults to "linux". org and includeDev are added only when set, after packages and
// platform.
TEST(PkgRecords, ResolveRequestKeys) {
  Json specs = Json::parse(R"({"acme/tool": "^1.2", "lib": "latest"})");
  Opts plain;
  EXPECT_EQ(resolve_request(specs, plain).dump(),
            R"({"packages":{"acme/tool":"^1.2","lib":"latest"},"platform":"linux"})");
  Opts all;
  all.org = "acme";
  all.platform = "solaris";
  all.dev = true;
  EXPECT_EQ(resolve_request(specs, all).dump(),
            R"({"packages":{"acme/tool":"^1.2","lib":"latest"},"platform":"solaris","org":"acme","includeDev":true})");
}

// package_name is the slug without an owner and "owner/slug" with one, and a "name" field
// overrides both. needs_sudo is true only for boolean true, so "yes" reads as false. Missing
// fields get defaults: type "", owner null and dependencies {}. The integrity argument replaces
// the server's value, and unknown fields such as "extra" are dropped.
TEST(PkgRecords, EntryDefaultsAndRecordsInOrder) {
  Entry bare = read_entry(Json::parse(R"({"slug": "tool", "version": "1.0.0", "needs_sudo": "yes"})"));
  EXPECT_EQ(bare.package_name(), "tool");
  EXPECT_FALSE(bare.needs_sudo);
  EXPECT_EQ(installed_record(bare, "sha256-x", "2025-06-01T09:30:00.250Z", {}).dump(),
            R"({"version":"1.0.0","type":"","owner":null,"slug":"tool","dependencies":{},"needs_sudo":false,)"
            R"("installedAt":"2025-06-01T09:30:00.250Z","integrity":"sha256-x","org_id":null,"org_name":null,)"
            R"("dev":false,"optional":false,"delivered_skills":[]})");

  Entry full = read_entry(Json::parse(R"({"owner": "acme", "slug": "kit", "version": "2.0.0", "type": "component",
      "tarball": "/dl/kit.tgz", "integrity": "sha256-server", "dependencies": {"lib": "^1"}, "org_id": 7,
      "org_name": "Acme", "dev": true, "optional": true, "needs_sudo": true, "extra": 1})"));
  EXPECT_EQ(full.package_name(), "acme/kit");
  EXPECT_EQ(installed_record(full, "sha256-computed", "T", {"s1", "s2"}).dump(),
            R"({"version":"2.0.0","type":"component","owner":"acme","slug":"kit","dependencies":{"lib":"^1"},)"
            R"("needs_sudo":true,"installedAt":"T","integrity":"sha256-computed","org_id":7,"org_name":"Acme",)"
            R"("dev":true,"optional":true,"delivered_skills":["s1","s2"]})");
  // The lock record keeps tarball and org_id but omits org_name, needs_sudo, installedAt and
  // delivered_skills.
  EXPECT_EQ(lock_record(full, "sha256-computed").dump(),
            R"({"version":"2.0.0","type":"component","owner":"acme","slug":"kit","integrity":"sha256-computed",)"
            R"("dependencies":{"lib":"^1"},"tarball":"/dl/kit.tgz","org_id":7,"dev":true,"optional":true})");
  EXPECT_EQ(read_entry(Json::parse(R"({"name": "n", "owner": "o", "slug": "s"})")).package_name(), "n");
}

// resolved_entries needs an array. read_failure also keeps only text items in missing and only the
// "slug" text of forbidden objects. It ignores a field that is not an array.
TEST(PkgRecords, AnswersReadLeniently) {
  EXPECT_EQ(resolved_entries(Json::parse(R"({"resolved": [{"slug": "a"}, {"slug": "b"}]})")).size(), 2u);
  EXPECT_TRUE(resolved_entries(Json::parse(R"({"resolved": {"slug": "a"}})")).empty());
  EXPECT_TRUE(resolved_entries(Json::parse(R"({})")).empty());

  auto f = read_failure(Json::parse(R"({
    "missing": ["a/x", 3, "b"],
    "forbidden": [{"slug": "priv"}, {"name": "no-slug"}, "text"],
    "conflicts": [{"slug": "lib", "allSpecs": ["^1", 2, "^2"]}, {"allSpecs": []}, 7]
  })"));
  // The number 3 is dropped from missing.
  EXPECT_EQ(f.missing, (std::vector<std::string>{"a/x", "b"}));
  EXPECT_EQ(f.forbidden, (std::vector<std::string>{"priv"}));
  // The non-object 7 is dropped from conflicts. A conflict without a slug gets "?", and its
  // non-text specs are dropped.
  ASSERT_EQ(f.conflicts.size(), 2u);
  EXPECT_EQ(f.conflicts[0].slug, "lib");
  EXPECT_EQ(f.conflicts[0].all_specs, (std::vector<std::string>{"^1", "^2"}));
  EXPECT_EQ(f.conflicts[1].slug, "?");
  EXPECT_TRUE(read_failure(Json::parse(R"({"missing": "a"})")).missing.empty());
}

TEST(PkgRecords, LockCarriesForwardAndReplacesByName) {
  Json former = Json::parse(R"({
    "resolved": [{"name": "a", "version": "1"}, {"slug": "anon"}],
    "order": ["a", "anon"],
    "packages": {"a": {"version": "1"}},
    "generatedAt": "old"
  })");
  // The builder starts from the former resolved list, order and packages.
  LockBuilder lock(former);
  Entry a2 = read_entry(Json::parse(R"({"name": "a", "version": "2"})"));
  Entry anon = read_entry(Json::parse(R"({"slug": "anon"})"));
  Entry b = read_entry(Json::parse(R"({"name": "b", "version": "1"})"));
  // An entry whose name matches a former resolved element replaces that element in place.
  lock.add_entry(a2);
  lock.add_entry(anon);  // no name: never matches, appended again
  // A new name is appended to resolved and to order.
  lock.add_entry(b);
  lock.put_record("b", Json::parse(R"({"version": "1"})"));
  lock.put_record("a", Json::parse(R"({"version": "2"})"));
  // generatedAt is replaced. "anon" appears twice in resolved but only once in order.
  EXPECT_EQ(lock.finish("now").dump(),
            R"({"resolved":[{"name":"a","version":"2"},{"slug":"anon"},{"slug":"anon"},{"name":"b","version":"1"}],)"
            R"("order":["a","anon","b"],"packages":{"a":{"version":"2"},"b":{"version":"1"}},"generatedAt":"now"})");

  // A former packages value that is not an object is kept as is, and put_record leaves it
  // unchanged.
  LockBuilder odd(Json::parse(R"({"packages": [1]})"));
  odd.put_record("x", Json::object());
  EXPECT_EQ(odd.finish("t").dump(), R"({"resolved":[],"order":[],"packages":[1],"generatedAt":"t"})");
  // With no former lock, every part starts empty.
  EXPECT_EQ(LockBuilder(std::nullopt).finish("t").dump(),
            R"({"resolved":[],"order":[],"packages":{},"generatedAt":"t"})");
}

// Only the exact text "1" turns a switch on. "true", "01" and "1 " do not. Either sudo variable is
// enough, so RADARAV_ALLOW_SUDO "0" does not block VORN_REZO_ALLOW_SUDO "1". Arguments turn the
// switches on whatever the environment says.
TEST(PkgOptions, EnvironmentTurnsOnlyOnAndOnlyForExactlyOne) {
  const char* vars[] = {"RADARAV_ALLOW_UNSIGNED", "RADARAV_ALLOW_SUDO", "VORN_REZO_ALLOW_SUDO",
                        "RADARAV_IGNORE_SCRIPTS"};
  // Unsets all four variables so that each case starts from an empty environment.
  auto clear = [&] {
    for (const char* v : vars) ::unsetenv(v);
  };
  struct Case {
    std::map<std::string, std::string> env;
    bool allow_unsigned, allow_sudo, ignore_scripts;
  };
  for (const Case& c : {
           Case{{}, false, false, false},
           Case{{{"RADARAV_ALLOW_UNSIGNED", "1"}}, true, false, false},
           Case{{{"RADARAV_ALLOW_UNSIGNED", "true"}}, false, false, false},
           Case{{{"RADARAV_ALLOW_SUDO", "0"}, {"VORN_REZO_ALLOW_SUDO", "1"}}, false, true, false},
           Case{{{"RADARAV_ALLOW_SUDO", "01"}}, false, false, false},
           Case{{{"RADARAV_IGNORE_SCRIPTS", "1 "}}, false, false, false},
           Case{{{"RADARAV_IGNORE_SCRIPTS", "1"}}, false, false, true},
       }) {
    clear();
    for (const auto& [k, v] : c.env) ::setenv(k.c_str(), v.c_str(), 1);
    Opts o = Opts::from_args({});
    EXPECT_EQ(o.allow_unsigned, c.allow_unsigned);
    EXPECT_EQ(o.allow_sudo, c.allow_sudo);
    EXPECT_EQ(o.ignore_scripts, c.ignore_scripts);
    // The environment never sets dev, org or platform.
    EXPECT_FALSE(o.dev || o.org || o.platform);
  }
  clear();
  commands::pkg::install::InstallArgs args;
  args.dev = args.allow_unsigned = args.allow_sudo = args.ignore_scripts = true;
  args.org = "acme";
  args.platform = "any";
  Opts o = Opts::from_args(args);
  EXPECT_TRUE(o.dev && o.allow_unsigned && o.allow_sudo && o.ignore_scripts);
  EXPECT_EQ(o.org, "acme");
  EXPECT_EQ(o.platform, "any");
}
