// Install scripts and skill delivery through pkg install: JSON-mode
// capture, the sudo stand-in, the root skip, escaping script paths, and
// skills delivered, refreshed, kept apart from others' and removed.
#include <signal.h>

#include "pkg_install_fixture.hpp"

using namespace install_fixture;

namespace {

// Tests here change only the resolve entry, not the served tarball, so each entry's integrity
// still matches the bytes that are downloaded.
struct PkgInstallScripts : InstallTest {
  // Copies the package's own entry and adds the scripts map and the needs_sudo flag that the
  // installer reads from the resolve answer.
  Json with_scripts(const SignedPackage& p, const Json& scripts, bool needs_sudo = false) {
    Json e = p.entry();
    e["scripts"] = scripts;
    e["needs_sudo"] = needs_sudo;
    return e;
  }
};

}  // namespace

TEST_F(PkgInstallScripts, JsonModeCapturesScriptOutputAndSudoRunsWhenAllowed) {
  // install.sh prints to both streams, records its working directory, and reports "eof" if its
  // read gets no input.
  auto pkg = package("acme", "tool", "1.0.0",
                     {TarMember::file("./install.sh", "echo out-1; echo err-1 >&2; pwd > ran-in; read x || echo eof\n"),
                      TarMember::file("./post.sh", "echo post-out\n")});
  serve(pkg);
  // The install path carries a leading "./" and the postinstall path does not; both must resolve
  // inside the module folder.
  resolve_to({with_scripts(pkg, Json::parse(R"({"install": "./install.sh", "postinstall": "post.sh"})"))});
  // Although "typed input" is fed to the command, the expected "eof" shows that in JSON mode the
  // script's read finds no input.
  auto r = sb.run_here({"pkg", "install", "acme/tool", "--json"}, "typed input\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["status"], "ok");  // stdout holds the envelope alone
  // The order out-1, eof, err-1, post-out shows that both script streams reach stderr in sequence
  // and that postinstall runs after install.
  EXPECT_NE(r.err.find("out-1\neof\nerr-1\npost-out\n"), std::string::npos) << r.err;
  fs::path module = prefix() / "acme" / "tool";
  // The script's pwd equals the module's canonical path, so scripts run with the module folder as
  // their working directory.
  EXPECT_EQ(testsupport::slurp(module / "ran-in"), fs::canonical(module).string() + "\n");
  // The unpacked script ends up with mode 0755.
  EXPECT_EQ(fs::status(module / "install.sh").permissions() & fs::perms::all, fs::perms(0755));

  // needs_sudo: skipped with a line per script kind unless allowed, then
  // run as "sudo bash <script>" in the module directory.
  auto root = package("acme", "rooted", "1.0.0", {TarMember::file("./install.sh", "echo rooted\n")});
  // The postinstall here names missing.sh, which the tarball lacks, yet it still gets its own
  // skipped line below.
  serve(root);
  resolve_to({with_scripts(root, Json::parse(R"({"install": "install.sh", "postinstall": "missing.sh"})"), true)});
  // This sudo writes "sudo <args>" into sudo-args in its current directory and then runs the
  // arguments, so the file records both the command and where it ran.
  sb.stub("sudo", "#!/bin/sh\necho \"sudo $*\" > \"$PWD/sudo-args\"\nexec \"$@\"\n");
  auto skipped = sb.run_here({"pkg", "install", "acme/rooted"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("skipped \"acme/rooted\" install script: needs root. Re-run with --allow-sudo (or "
                             "VORN_REZO_ALLOW_SUDO=1).\nskipped \"acme/rooted\" postinstall script"),
            std::string::npos)
      << skipped.err;
  // The module folder is removed so that the next run has to install the package again.
  fs::remove_all(prefix() / "acme" / "rooted");
  // The environment setting is used here in place of the --allow-sudo flag named in the message.
  sb.env["VORN_REZO_ALLOW_SUDO"] = "1";
  auto allowed = sb.run_here({"pkg", "install", "acme/rooted"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  fs::path rooted = prefix() / "acme" / "rooted";
  // Expects "sudo bash" followed by the absolute install.sh path, written inside the module
  // folder.
  EXPECT_EQ(testsupport::slurp(rooted / "sudo-args"), "sudo bash " + (rooted / "install.sh").string() + "\n");
  EXPECT_NE(allowed.out.find("rooted\n"), std::string::npos);  // human mode: the terminal's

  // --ignore-scripts runs nothing.
  fs::remove_all(rooted);
  // No sudo-args file afterwards means the install script never ran.
  auto ignored = sb.run_here({"pkg", "install", "acme/rooted", "--ignore-scripts"});
  ASSERT_EQ(ignored.status, 0);
  EXPECT_FALSE(fs::exists(rooted / "sudo-args"));
}

TEST_F(PkgInstallScripts, EscapingScriptPathsAreRefusedBeforeAnythingRuns) {
  auto marker = sb.root() / "ran";
  std::string evil = "touch " + marker.string() + "\n";
  // The four paths cover a parent, an absolute path, a climb out through a subfolder, and a
  // sibling folder whose name begins with the module's own name, which a plain string-prefix test
  // would accept.
  for (std::string script : {"../evil.sh", "/tmp/evil.sh", "sub/../../evil.sh", "../tool-x/x.sh"}) {
    SCOPED_TRACE(script);
    auto pkg = package("acme", "tool", "1.0.0",
                       {TarMember::file("./package.json", "{}"), TarMember::file("./sub/ok.sh", "true\n")});
    // Both target scripts exist each round and would create the marker if run, so the marker's
    // absence proves nothing ran.
    write(prefix() / "acme" / "evil.sh", evil);
    write(prefix() / "acme" / "tool-x" / "x.sh", evil);
    serve(pkg);
    resolve_to({with_scripts(pkg, Json{{"install", script}})});
    auto r = sb.run_here({"pkg", "install", "acme/tool", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("install script path '" + script + "' escapes the module directory"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(marker));
    // The module folder is also absent, so the refusal leaves no partly installed package behind.
    EXPECT_FALSE(fs::exists(prefix() / "acme" / "tool"));
  }
}

TEST_F(PkgInstallScripts, ComponentSkillsAreDeliveredRefreshedAndUninstalled) {
  auto v1 = package("acme", "kit", "1.0.0",
                    {TarMember::file("./skills/alpha/SKILL.md", "a1"), TarMember::file("./skills/beta/SKILL.md", "b1"),
                     TarMember::file("./skills/gamma/SKILL.md", "g1"), TarMember::file("./skills/notes/x.md", "n")});
  // Marking the package as a component is what makes its skills folders get copied into skills().
  v1.type = "component";
  // A gamma skill that the package did not deliver already exists, so it must be reported and left
  // alone.
  write(skills() / "gamma" / "SKILL.md", "not ours");
  offer({v1});
  auto r = sb.run_here({"pkg", "install", "acme/kit", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json hs = r.out_json()["hints"];
  // Two hints are expected: a collision for gamma, then the delivery list. notes has no SKILL.md,
  // so it is neither delivered nor listed.
  ASSERT_EQ(hs.size(), 2u) << hs.dump();
  EXPECT_EQ(hs[0]["code"], "SKILL_COLLISION");
  EXPECT_EQ(hs[1]["message"], "acme/kit installed 2 skill(s) to ~/.claude/skills: alpha, beta");
  EXPECT_EQ(testsupport::slurp(skills() / "alpha" / "SKILL.md"), "a1");
  EXPECT_EQ(testsupport::slurp(skills() / "gamma" / "SKILL.md"), "not ours");
  EXPECT_FALSE(fs::exists(skills() / "notes"));
  // The record lists only what this package delivered: alpha and beta, not the user's gamma.
  EXPECT_EQ(installed()["acme/kit"]["delivered_skills"].dump(), R"(["alpha","beta"])");

  // Same version, one folder deleted: delivered again without a download.
  fs::remove_all(skills() / "beta");
  // Counting requests before the run shows that the reinstall fetches no tarball.
  std::size_t before = reg.requests().size();
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/kit"}).status, 0);
  EXPECT_TRUE(fs::exists(skills() / "beta" / "SKILL.md"));
  // Exactly two new requests means no tarball download: the missing skill is copied again from the
  // installed module.
  EXPECT_EQ(reg.requests().size(), before + 2);  // resolve + key

  // A new version that drops beta removes it and refreshes alpha.
  auto v2 = package("acme", "kit", "2.0.0", {TarMember::file("./skills/alpha/SKILL.md", "a2")});
  // v2 ships only alpha, so beta, which v1 delivered, must be removed as dropped.
  v2.type = "component";
  offer({v2});
  auto up = sb.run_here({"pkg", "install", "acme/kit", "--json"});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out_json()["hints"].back()["message"], "acme/kit removed 1 skill(s) this version dropped: beta");
  EXPECT_EQ(testsupport::slurp(skills() / "alpha" / "SKILL.md"), "a2");
  EXPECT_FALSE(fs::exists(skills() / "beta"));

  // A tampered record naming "..", "." or "" removes nothing above a skill.
  Json state = installed();
  // Among the tampered names, ".." would point above the skills folder, "." at it, and "" at the
  // folder itself.
  state["acme/kit"]["delivered_skills"] = Json::parse(R"(["alpha", "..", ".", ""])");
  write(prefix() / ".installed.json", state.dump());
  // Uninstall accepts the bare slug "kit" and reports the full name.
  auto un = sb.run_here({"pkg", "uninstall", "kit", "--json"});
  ASSERT_EQ(un.status, 0) << un.err;
  EXPECT_EQ(un.out_json()["data"].dump(), R"({"removed":["acme/kit"]})");
  EXPECT_FALSE(fs::exists(skills() / "alpha"));
  EXPECT_EQ(testsupport::slurp(skills() / "gamma" / "SKILL.md"), "not ours");
  // The folder above skills() still exists, and gamma is intact, so only alpha was removed.
  EXPECT_TRUE(fs::exists(sb.home() / ".claude"));
  EXPECT_FALSE(fs::exists(prefix() / "acme" / "kit"));
}

TEST_F(PkgInstallScripts, HumanModeScriptsShareTheTerminalAndASignalIsReportedAsSuch) {
  auto pkg = package("acme", "tool", "1.0.0",
                     {TarMember::file("./install.sh", "read line; echo \"got:$line\"; echo \"$line\" > seen\n")});
  serve(pkg);
  resolve_to({with_scripts(pkg, Json{{"install", "install.sh"}})});
  // In human mode, the script's read receives the input given to the command.
  auto r = sb.run_here({"pkg", "install", "acme/tool"}, "typed input\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The script's own output comes first on stdout, ahead of the summary line.
  EXPECT_EQ(r.out, "got:typed input\n1 package(s) installed. (run: vorn-wiki pkg list)\n");
  EXPECT_EQ(testsupport::slurp(prefix() / "acme" / "tool" / "seen"), "typed input\n");

  // How the script ended, as the platform says it; the package is removed.
  struct Case {
    // script is the install.sh body, and ended is the wording expected in the failure message.
    std::string script, ended;
  };
  // $$ is the shell running the script, so each kill ends the script itself with that signal.
  for (const auto& c : std::vector<Case>{{"exit 3", "exit status: 3"},
                                         {"kill -KILL $$", "signal: 9 (SIGKILL)"},
                                         {"kill -TERM $$", "signal: 15 (SIGTERM)"}}) {
    SCOPED_TRACE(c.script);
    auto failing = package("acme", "tool", "2.0.0", {TarMember::file("./install.sh", c.script + "\n")});
    serve(failing);
    resolve_to({with_scripts(failing, Json{{"install", "install.sh"}})});
    // Both output modes must exit 1 with the same message naming the absolute script path.
    for (bool json : {false, true}) {
      std::vector<std::string> args{"pkg", "install", "acme/tool"};
      if (json) args.push_back("--json");
      auto f = sb.run_here(args);
      EXPECT_EQ(f.status, 1);
      EXPECT_NE(
          f.err.find("script exited with " + c.ended + ": " + (prefix() / "acme" / "tool" / "install.sh").string()),
          std::string::npos)
          << f.err;
      // The folder is gone even though 1.0.0 was installed earlier in this test, so a failed
      // script removes the whole package.
      EXPECT_FALSE(fs::exists(prefix() / "acme" / "tool"));
    }
  }
}

TEST_F(PkgInstallScripts, ScriptsRunUnderARelativePrefixAndUninstallShIsRun) {
  // The prefix is given as a bare relative name, as a "./" path, and as an empty string, which
  // makes the working directory itself the prefix.
  const std::vector<std::string> prefixes = {"mods", "./mods", ""};
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    SCOPED_TRACE("prefix '" + prefixes[i] + "'");
    // Each case gets its own working directory, so files from an earlier case cannot satisfy a
    // later one.
    const fs::path work = sb.root() / ("work" + std::to_string(i));
    fs::create_directories(work);
    sb.env["RADARAV_PREFIX"] = prefixes[i];
    const fs::path pfx = work / prefixes[i];
    // uninstall.sh climbs two levels from the module, from pfx/acme/tool up to pfx, so its output
    // lands at pfx/uninstall-ran-in.
    auto pkg = package("acme", "tool", "1.0.0",
                       {TarMember::file("./install.sh", "pwd > ran-in\n"),
                        TarMember::file("./uninstall.sh", "pwd > ../../uninstall-ran-in\n")});
    serve(pkg);
    // Only an install script is declared, yet uninstall.sh still runs at uninstall, as the check
    // below shows.
    resolve_to({with_scripts(pkg, Json{{"install", "./install.sh"}})});
    auto r = sb.run_here({"pkg", "install", "acme/tool", "--json"}, "", work);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path module = pfx / "acme" / "tool";
    // The canonical path is taken now, because the module folder no longer exists after the
    // uninstall.
    const std::string module_path = fs::canonical(module).string();
    EXPECT_EQ(testsupport::slurp(module / "ran-in"), module_path + "\n");

    auto un = sb.run_here({"pkg", "uninstall", "acme/tool", "--json"}, "", work);
    ASSERT_EQ(un.status, 0) << un.err;
    // uninstall.sh ran with the module folder as its working directory, like install.sh.
    EXPECT_EQ(testsupport::slurp(pfx / "uninstall-ran-in"), module_path + "\n");
    EXPECT_FALSE(fs::exists(module));
  }
}

TEST_F(PkgInstallScripts, SkillOwnershipSurvivesAKilledRun) {
  auto kit =
      package("acme", "kit", "1.0.0",
              {TarMember::file("./skills/alpha/SKILL.md", "a1"), TarMember::file("./skills/gamma/SKILL.md", "g1")});
  kit.type = "component";
  // A user-owned gamma is put in place before the kit first installs.
  write(skills() / "gamma" / "SKILL.md", "not ours");
  // The next package's script kills the install after kit's skills were
  // delivered and before the run saved its records.
  auto killer = package("acme", "killer", "1.0.0", {TarMember::file("./install.sh", "kill -KILL $PPID\n")});
  serve(kit);
  serve(killer);
  // kit comes first in the answer and killer second; killer's $PPID is the installing process, so
  // the install dies after kit's skills are copied.
  resolve_to({kit.entry(), with_scripts(killer, Json{{"install", "install.sh"}})});
  // A process of its own: the script kills it.
  auto killed = sb.run({"pkg", "install", "acme/kit", "acme/killer", "--json"});
  // 128 + SIGKILL, which is 137, is the status of a run ended by signal 9.
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ASSERT_EQ(testsupport::slurp(skills() / "alpha" / "SKILL.md"), "a1");
  // The skill it delivered is owned by its record; the user's is not.
  EXPECT_EQ(installed()["acme/kit"]["delivered_skills"].dump(), R"(["alpha"])");

  // The next version refreshes it as its own; only the user's collides.
  auto v2 =
      package("acme", "kit", "2.0.0",
              {TarMember::file("./skills/alpha/SKILL.md", "a2"), TarMember::file("./skills/gamma/SKILL.md", "g2")});
  v2.type = "component";
  offer({v2});
  auto r = sb.run_here({"pkg", "install", "acme/kit", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> collisions;
  const Json env = r.out_json();
  for (const auto& h : env["hints"])
    if (h["code"] == "SKILL_COLLISION") collisions.push_back(h["message"]);
  // Only gamma collides. alpha, which the killed run delivered, is refreshed without a hint
  // because its record claims it.
  EXPECT_EQ(collisions, std::vector<std::string>{
                            "skill 'gamma' already exists and wasn't delivered by acme/kit; left it untouched"});
  EXPECT_EQ(testsupport::slurp(skills() / "alpha" / "SKILL.md"), "a2");
  EXPECT_EQ(installed()["acme/kit"]["delivered_skills"].dump(), R"(["alpha"])");

  ASSERT_EQ(sb.run_here({"pkg", "uninstall", "acme/kit"}).status, 0);
  EXPECT_FALSE(fs::exists(skills() / "alpha"));
  EXPECT_EQ(testsupport::slurp(skills() / "gamma" / "SKILL.md"), "not ours");
}

TEST_F(PkgInstallScripts, AFailedSkillDeliveryDuringAnUpgradeKeepsThePackageRecorded) {
  auto v1 = package("acme", "kit", "1.0.0", {TarMember::file("./skills/alpha/SKILL.md", "a1")});
  v1.type = "component";
  offer({v1});
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/kit"}).status, 0);

  // The skills folder cannot take the copy: a file stands in its place.
  fs::remove_all(skills());
  // A plain file at the skills path makes copying any skill fail with an OS error.
  write(skills(), "not a folder");
  auto v2 = package("acme", "kit", "2.0.0", {TarMember::file("./skills/alpha/SKILL.md", "a2")});
  v2.type = "component";
  offer({v2});
  auto r = sb.run_here({"pkg", "install", "acme/kit", "--json"});
  // The run fails with exit 1, yet everything checked below still holds.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err_json()["data"]["error"].get<std::string>().find("(os error "), std::string::npos) << r.err;

  // The new folder is in place, and the records say so.
  EXPECT_EQ(testsupport::slurp(prefix() / "acme" / "kit" / "skills" / "alpha" / "SKILL.md"), "a2");
  EXPECT_EQ(installed()["acme/kit"]["version"], "2.0.0");
  EXPECT_EQ(installed()["acme/kit"]["delivered_skills"].dump(), R"(["alpha"])");
  EXPECT_EQ(lock()["packages"]["acme/kit"]["version"], "2.0.0");
  auto list = sb.run_here({"pkg", "list", "--json"});
  EXPECT_EQ(list.out_json()["data"]["count"], 1) << list.out;
  auto un = sb.run_here({"pkg", "uninstall", "acme/kit", "--json"});
  ASSERT_EQ(un.status, 0) << un.err;
  EXPECT_FALSE(fs::exists(prefix() / "acme" / "kit"));
  // Uninstall leaves the file at the skills path untouched.
  EXPECT_EQ(testsupport::slurp(skills()), "not a folder");
}
