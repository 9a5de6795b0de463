// add, uninstall, update (sweep mode), outdated, audit, ci and bootstrap
// against the fake registry.
#include "pkg_install_fixture.hpp"

using namespace install_fixture;

namespace {

struct PkgVerbs : InstallTest {
  // Collects each hint's code in order, so a test can compare the full sequence at once.
  std::vector<std::string> codes(const Json& hints) {
    std::vector<std::string> out;
    for (const auto& h : hints) out.push_back(h["code"]);
    return out;
  }
};

}  // namespace

TEST_F(PkgVerbs, AddWritesTheManifestThenInstalls) {
  fs::path proj = sb.root() / "proj";
  // This run happens in sb.root(), which has no package.json, so add refuses before installing
  // anything.
  auto no_manifest = sb.run_here({"pkg", "add", "acme/tool", "--json"}, "", sb.root());
  EXPECT_EQ(no_manifest.status, 1);
  EXPECT_NE(no_manifest.err.find("no package.json in this directory. Run this from a package source dir."),
            std::string::npos);

  write(proj / "package.json", R"({"name": "me", "dependencies": {"acme/tool": "1", "z": "2"}})");
  auto tool = package("acme", "tool", "1.0.0");
  auto dev = package("acme", "dev", "1.0.0");
  offer({tool, dev});
  // "a@1@2" splits at its last "@" into the name "a@1" and the range "2". Only the two offered
  // packages install, so count is 2.
  auto r = sb.run_here({"pkg", "add", "acme/tool", "acme/dev@^2.0", "a@1@2", "--json"}, "", proj);
  ASSERT_EQ(r.status, 0) << r.err;
  // The existing acme/tool key keeps its place but becomes "*", other keys stay, and new keys are
  // appended; the file is written with two-space indents and a trailing newline.
  EXPECT_EQ(testsupport::slurp(proj / "package.json"),
            "{\n  \"name\": \"me\",\n  \"dependencies\": {\n    \"acme/tool\": \"*\",\n    \"z\": \"2\",\n"
            "    \"acme/dev\": \"^2.0\",\n    \"a@1\": \"2\"\n  }\n}\n");
  EXPECT_EQ(r.out_json()["data"]["count"], 2);
  // "@latest" is stored as "*", and -D writes it under devDependencies instead.
  auto d = sb.run_here({"pkg", "add", "x/y@latest", "-D", "--json"}, "", proj);
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(Json::parse(testsupport::slurp(proj / "package.json"))["devDependencies"].dump(), R"({"x/y":"*"})");
}

TEST_F(PkgVerbs, UninstallRefusesDependedOnPackagesAndRunsUninstallSh) {
  // lib's uninstall.sh exits 3, yet its removal below still succeeds.
  auto lib = package("acme", "lib", "1.0.0", {TarMember::file("./uninstall.sh", "echo bye > \"$HOME/bye\"; exit 3\n")});
  auto app = package("acme", "app", "1.0.0");
  Json app_entry = app.entry();
  app_entry["dependencies"] = Json::parse(R"({"acme/lib": "^1"})");
  serve(lib);
  serve(app);
  // Built once: the entry's integrity must be that of the served bytes.
  auto third = package("acme", "third", "1.0.0");
  // third comes back in the answer without being requested, so it is installed alongside app and
  // lib.
  resolve_to({lib.entry(), app_entry, third.entry()});
  serve(third);
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/app"}).status, 0);

  auto refused = sb.run_here({"pkg", "uninstall", "acme/lib", "--json"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("acme/lib is required by: acme/app. Re-run with --force to remove it anyway."),
            std::string::npos);
  // app is removed first; then "nope" fails the command with exit 1.
  auto missing = sb.run_here({"pkg", "uninstall", "acme/app", "nope", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nope is not installed"), std::string::npos);
  // The removal before the failing reference is recorded.
  EXPECT_FALSE(installed().contains("acme/app"));
  EXPECT_FALSE(fs::exists(prefix() / "acme" / "app"));

  // The bare slug "lib" resolves to acme/lib, which nothing depends on once app is gone.
  auto r = sb.run_here({"pkg", "uninstall", "lib", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"].dump(), R"({"removed":["acme/lib"]})");
  EXPECT_EQ(testsupport::slurp(sb.home() / "bye"), "bye\n");
  EXPECT_FALSE(fs::exists(prefix() / "acme" / "lib"));
  EXPECT_EQ(installed().size(), 1u);
  EXPECT_TRUE(installed().contains("acme/third"));
}

TEST_F(PkgVerbs, UpdateSweepsPastMissingForbiddenAndConflictingPackages) {
  auto none = sb.run_here({"pkg", "update", "--json"});
  EXPECT_EQ(none.out_json()["data"].dump(), R"({"updated":[],"note":"nothing installed to update"})");

  write(prefix() / ".installed.json", R"({
    "acme/tool": {"version": "1.0.0", "owner": "acme", "slug": "tool"},
    "acme/gone": {"version": "1.0.0", "owner": "acme", "slug": "gone"},
    "old/secret": {"version": "1.0.0", "owner": "old", "slug": "secret"},
    "acme/pin": {"version": "1.0.0", "owner": "acme", "slug": "pin", "dependencies": {"acme/dep": "^1"}}
  })");
  auto tool = package("acme", "tool", "1.2.0");
  serve(tool);
  serve_key();
  std::vector<std::string> bodies;
  // The handler answers by call count: 404 on the first request, 403 on the second, 409 on the
  // third, and success after that. Each request body is kept for the checks below.
  reg.on("POST", "/api/packages/resolve", [&](const Recorded& req) {
    bodies.push_back(req.body);
    switch (bodies.size()) {
    case 1:
      return Reply::json(404, Json::parse(R"({"missing": ["acme/gone"]})"));
    case 2:
      return Reply::json(403, Json::parse(R"({"forbidden": [{"slug": "new/secret"}]})"));
    case 3:
      return Reply::json(409, Json::parse(R"({"conflicts": [{"slug": "acme/dep", "allSpecs": ["^1", "^2"]}]})"));
    default: {
      Json ok = Json::object();
      ok["resolved"] = Json::array({tool.entry()});
      return Reply::json(200, ok);
    }
    }
  });
  auto r = sb.run_here({"pkg", "update", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(bodies.size(), 4u);
  // The first request asks for every record at "latest", in record order, for platform linux.
  EXPECT_EQ(bodies[0], R"({"packages":{"acme/tool":"latest","acme/gone":"latest","old/secret":"latest",)"
                       R"("acme/pin":"latest"},"platform":"linux"})");
  // By the fourth request only acme/tool remains: gone, secret and pin have each been dropped
  // after one failing answer.
  EXPECT_EQ(bodies[3], R"({"packages":{"acme/tool":"latest"},"platform":"linux"})");
  Json env = r.out_json();
  // One hint for each dropped kind, in the order they were met, then the changelog hint for the
  // real upgrade.
  EXPECT_EQ(codes(env["hints"]),
            (std::vector<std::string>{"STALE_INSTALL", "ACCESS_SKIPPED", "CONFLICT_SKIPPED", "CHANGELOG_AVAILABLE"}));
  // The access hint's command names the installed record old/secret, not the slug given in the 403
  // body.
  EXPECT_EQ(env["hints"][1]["cmd"], "vorn-wiki pkg uninstall old/secret");
  // The compare link is built from the registry URL with the old and new versions.
  EXPECT_EQ(env["hints"][3]["data"].dump(), R"({"from":"1.0.0","to":"1.2.0","compare_url":")" + reg.url() +
                                                R"(/acme/tool/compare?from=1.0.0&to=1.2.0"})");
  EXPECT_EQ(installed()["acme/tool"]["version"], "1.2.0");
  EXPECT_EQ(installed()["acme/gone"]["version"], "1.0.0");  // left as it was

  // A "missing" answer naming nothing left to drop ends as unresolved
  // instead of asking for ever.
  reg.on("POST", "/api/packages/resolve", Reply::json(404, Json::parse(R"({"missing": ["other/thing"]})")));
  std::size_t n = reg.requests().size();
  // The "missing" answer names a package that was not asked for, so nothing can be dropped.
  auto stuck = sb.run_here({"pkg", "update", "acme/tool", "--json"});
  EXPECT_EQ(stuck.status, 1);
  // Exactly one request is made, so there is no retry loop; the failure carries the HTTP status.
  EXPECT_EQ(reg.requests().size(), n + 1);
  EXPECT_EQ(stuck.err_json()["data"]["http_status"], 404);

  // Every package gone: the early report, nothing written.
  reg.on("POST", "/api/packages/resolve", Reply::json(404, Json::parse(R"({"missing": ["acme/tool"]})")));
  // When every requested package is missing, the run exits 0 and reports the name without its "@9"
  // range.
  auto all_gone = sb.run_here({"pkg", "update", "acme/tool@9", "--json"});
  ASSERT_EQ(all_gone.status, 0) << all_gone.err;
  EXPECT_EQ(all_gone.out_json()["data"].dump(), R"({"updated":[],"skipped":["acme/tool"]})");
}

TEST_F(PkgVerbs, OutdatedAndItsQuietExitStatus) {
  auto empty = sb.run_here({"pkg", "outdated", "--quiet"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out + empty.err, "");
  // util has no version field and is sent as 0.0.0 in the check query.
  write(prefix() / ".installed.json", R"({"acme/tool": {"version": "1.2.0"}, "util": {}})");
  const std::string target = "/api/packages/check?installed=acme%2Ftool%401.2.0%2Cutil%400.0.0";
  struct Case {
    int status;
    std::string body;
    bool quiet;
    int exit;
  };
  // Cases are status, body, quiet and exit. Listed updates with --quiet give exit 1; an empty,
  // absent or 404 answer gives 0; a 500 gives 1; an update entry that is not an object gives 0.
  for (const auto& c : std::vector<Case>{{200, R"({"updates": [{"name": "acme/tool"}]})", true, 1},
                                         {200, R"({"updates": []})", true, 0},
                                         {200, R"({})", true, 0},
                                         {404, R"({})", true, 0},
                                         {500, R"({"error": "boom"})", false, 1},
                                         {200, R"({"updates": [1]})", false, 0}}) {
    reg.on("GET", target, Reply::json(c.status, Json::parse(c.body)));
    std::vector<std::string> args = {"pkg", "outdated", "--json"};
    if (c.quiet) args.push_back("--quiet");
    auto r = sb.run_here(args);
    EXPECT_EQ(r.status, c.exit) << c.body;
    // With --quiet, none of the cases print anything to either stream.
    if (c.quiet) {
      EXPECT_EQ(r.out + r.err, "") << c.body;
    }
  }
}

TEST_F(PkgVerbs, AuditReportsDeprecationsAndNeverClaimsCleanUnchecked) {
  write(prefix() / ".installed.json", R"({
    "acme/tool": {"version": "1.0.0", "owner": "acme", "slug": "tool"},
    "acme/lib": {"version": "2.0.0"},
    "linked": {"version": "linked", "linked": true}
  })");
  // tool's record has owner and slug and is looked up at a plain path; lib's has neither and is
  // looked up with its slash encoded.
  reg.on("GET", "/api/packages/acme/tool/versions",
         Reply::json(200, Json::parse(R"({"versions": [{"version": "1.0.0", "deprecated": "use v2"},
                                                        {"version": "1.0.0", "deprecated": false}]})")));
  // Two entries share version 1.0.0, and the one with a deprecation string is reported. An empty
  // string counts as not deprecated.
  reg.on("GET", "/api/packages/acme%2Flib/versions",
         Reply::json(200, Json::parse(R"({"versions": [{"version": "2.0.0", "deprecated": ""}]})")));
  auto r = sb.run_here({"pkg", "audit", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json env = r.out_json();
  // The linked record is counted as skipped, not checked, so checked is 2.
  EXPECT_EQ(env["data"].dump(), R"({"checked":2,"linked_skipped":1,"deprecated":)"
                                R"([{"package":"acme/tool","version":"1.0.0","deprecated":"use v2"}]})");
  EXPECT_EQ(env["hints"][0]["message"], "1 of 2 installed package(s) are on a deprecated version");

  // No lookup answered: a warning, not AUDIT_CLEAN.
  reg.on("GET", "/api/packages/acme/tool/versions", Reply::json(500, Json::object()));
  // One lookup gets a 500 and the other a 404, so no version was checked; the hint is a warning
  // instead of a clean result.
  reg.on("GET", "/api/packages/acme%2Flib/versions", Reply::json(404, Json::object()));
  auto unchecked = sb.run_here({"pkg", "audit", "--json"});
  ASSERT_EQ(unchecked.status, 0);
  EXPECT_EQ(unchecked.out_json()["hints"][0]["code"], "AUDIT_INCOMPLETE");
  EXPECT_EQ(unchecked.out_json()["hints"][0]["level"], "warn");

  write(prefix() / ".installed.json", "{}");
  auto clean = sb.run_here({"pkg", "audit", "--json"});
  // With no records, the clean message reports 0 checked.
  EXPECT_EQ(clean.out_json()["hints"][0]["message"], "no deprecated installs (0 checked)");
}

TEST_F(PkgVerbs, CiReplaysTheCumulativeLockAndBootstrapInstallsCore) {
  auto no_lock = sb.run_here({"pkg", "ci", "--json"});
  EXPECT_EQ(no_lock.status, 1);
  EXPECT_NE(no_lock.err.find("no .lock.json found. Run `vorn-wiki pkg install` first to create a lockfile."),
            std::string::npos);

  // Two runs build one cumulative lock document.
  auto core = package("vorn", "core", "1.0.0");
  offer({core});
  // bootstrap's first request asks for vorn/core at "latest" for platform linux.
  auto boot = sb.run_here({"pkg", "bootstrap", "--json"});
  ASSERT_EQ(boot.status, 0) << boot.err;
  EXPECT_EQ(reg.requests()[0].body, R"({"packages":{"vorn/core":"latest"},"platform":"linux"})");
  auto extra = package("acme", "extra", "3.0.0");
  offer({extra});
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/extra"}).status, 0);
  Json doc = lock();
  // The lock keeps entries from both runs in install order, not just the last run's.
  EXPECT_EQ(doc["order"].dump(), R"(["vorn/core","acme/extra"])");
  EXPECT_EQ(doc["resolved"].size(), 2u);
  std::string lock_bytes = testsupport::slurp(prefix() / ".lock.json");

  // ci rebuilds the prefix from the lock alone: no resolve request.
  fs::remove_all(prefix() / "vorn");
  // Both module trees and installed() are removed, so ci has to rebuild the prefix from the lock
  // alone.
  fs::remove_all(prefix() / "acme");
  fs::remove(prefix() / ".installed.json");
  serve(core);
  std::size_t n = reg.requests().size();
  auto ci = sb.run_here({"pkg", "ci", "--json"});
  ASSERT_EQ(ci.status, 0) << ci.err;
  EXPECT_EQ(ci.out_json()["data"].dump(), R"({"replayed":2,"from":"lockfile"})");
  // No request made during ci targets the resolve endpoint.
  for (std::size_t i = n; i < reg.requests().size(); ++i) EXPECT_NE(reg.requests()[i].target, "/api/packages/resolve");
  EXPECT_TRUE(fs::exists(prefix() / "vorn" / "core" / "package.json"));
  EXPECT_TRUE(fs::exists(prefix() / "acme" / "extra" / "package.json"));
  EXPECT_EQ(installed().size(), 2u);
  EXPECT_EQ(testsupport::slurp(prefix() / ".lock.json"), lock_bytes);  // never rewritten

  // A lock with an empty resolved list leaves ci nothing to replay.
  write(prefix() / ".lock.json", R"({"resolved": []})");
  auto empty = sb.run_here({"pkg", "ci", "--json"});
  EXPECT_NE(empty.err.find(".lock.json has no resolved packages to replay."), std::string::npos);
}

// ci replays as recorded: an optional entry that fails ends it like any
// other, after the entries before it are saved; the lock stays as it was.
TEST_F(PkgVerbs, CiStopsAtTheFirstFailureEvenOfAnOptionalEntry) {
  auto first = package("acme", "first", "1.0.0");
  auto broken = package("acme", "broken", "1.0.0");
  auto last = package("acme", "last", "1.0.0");
  // The middle entry is marked optional, but its tarball answers 404.
  Json optional = broken.entry();
  optional["optional"] = true;
  Json doc = Json::object();
  doc["resolved"] = Json::array({first.entry(), optional, last.entry()});
  doc["packages"] = Json::object();
  write(prefix() / ".lock.json", doc.dump());
  // The exact bytes are kept so the check below can prove ci left the lock unchanged.
  const std::string lock_bytes = testsupport::slurp(prefix() / ".lock.json");
  serve_key();
  serve(first);
  reg.on("GET", broken.tarball(), Reply::json(404, {{"error", "gone"}}));

  auto r = sb.run_here({"pkg", "ci", "--json"});
  EXPECT_EQ(r.status, 1);
  // On failure nothing reaches stdout; the error envelope is on stderr.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_json()["data"]["error"], "download failed for acme/broken@1.0.0: HTTP 404");
  EXPECT_EQ(r.err.find("skip optional"), std::string::npos);
  // first was saved before the failure, and last was never attempted.
  EXPECT_EQ(installed().size(), 1u);
  EXPECT_TRUE(installed().contains("acme/first"));
  EXPECT_FALSE(fs::exists(prefix() / "acme" / "last"));
  EXPECT_EQ(testsupport::slurp(prefix() / ".lock.json"), lock_bytes);
  // ci sent no resolve request during the whole run.
  for (const auto& t : targets()) EXPECT_NE(t, "POST /api/packages/resolve");
}
