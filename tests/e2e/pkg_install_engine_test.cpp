// pkg install end to end: the resolve exchange, signed downloads, the
// records and lock document, and every refusal leaving the prefix as it was.
#include <set>

#include "core/integrity.hpp"
#include "output/quote.hpp"
#include "pkg_install_fixture.hpp"

using namespace install_fixture;

namespace {

struct PkgInstall : InstallTest {};

// Pulls the error text out of the JSON error envelope on stderr; the refusal tests match their
// expected message as a substring of it.
std::string err_text(const testsupport::RunResult& r) {
  Json e = r.err_json();
  return e["data"]["error"].get<std::string>();
}

}  // namespace

TEST_F(PkgInstall, InstallsSignedPackagesInTheRegistrysOrder) {
  // The lib archive mixes a folder, an executable script, a relative symlink and a setuid file
  // (04755), so the checks below can see the exec bit kept and the setuid bit dropped.
  auto lib = package("acme", "lib", "1.0.0",
                     {TarMember::dir("./"), TarMember::file("./package.json", "{}"),
                      TarMember::file("./bin/tool", "#!/bin/sh\n", 0755), TarMember::symlink("./link", "bin/tool"),
                      TarMember::file("./bin/suid", "x", 04755)});
  auto app = package("acme", "app", "2.1.0");
  Json app_entry = app.entry();
  // The app's entry declares lib and carries org_id 7; both must reappear in the record and the
  // lock document.
  app_entry["dependencies"] = Json::parse(R"({"acme/lib": "^1"})");
  app_entry["org_id"] = 7;
  serve(lib);
  serve(app);
  // The resolve reply lists lib before app, and that is the order the output, downloads and lock
  // "order" are expected to follow.
  resolve_to({lib.entry(), app_entry});

  // Two specs for one slug: the request body checked below holds only the later, exact "2.1.0".
  auto r = sb.run_here({"pkg", "install", "acme/app@^2", "acme/app@2.1.0", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out_json()["data"].dump(), R"({"installed":[{"name":"acme/lib","version":"1.0.0","type":"app"},)"
                                         R"({"name":"acme/app","version":"2.1.0","type":"app"}],"count":2})");
  // One resolve (the repeated slug keeps one spec, the later one), the key
  // once, then the downloads in the registry's order with the token.
  auto reqs = reg.requests();
  // ASSERT rather than EXPECT, since reqs is indexed below: 0 is the resolve and 2 is lib's
  // download.
  ASSERT_EQ(targets(), (std::vector<std::string>{"POST /api/packages/resolve", "GET /api/signing-key",
                                                 "GET " + lib.tarball(), "GET " + app.tarball()}));
  EXPECT_EQ(reqs[0].body, R"({"packages":{"acme/app":"2.1.0"},"platform":"linux"})");
  EXPECT_EQ(reqs[2].header("authorization"), "Bearer tok");

  EXPECT_EQ(testsupport::slurp(prefix() / "acme" / "lib" / "bin" / "tool"), "#!/bin/sh\n");
  EXPECT_EQ(fs::read_symlink(prefix() / "acme" / "lib" / "link"), "bin/tool");
  // The owner exec bit from mode 0755 must survive extraction.
  EXPECT_EQ(fs::status(prefix() / "acme" / "lib" / "bin" / "tool").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // The setuid bit from 04755 is stripped: the masked value is none.
  EXPECT_EQ(fs::status(prefix() / "acme" / "lib" / "bin" / "suid").permissions() & fs::perms::set_uid, fs::perms::none);
  // The cache keeps each download as owner__slug-version.tgz with the archive bytes unchanged.
  EXPECT_EQ(testsupport::slurp(prefix() / ".cache" / "acme__app-2.1.0.tgz"), app.tgz);

  Json state = installed();
  ASSERT_EQ(state.size(), 2u);
  Json rec = state["acme/app"];
  // installedAt is removed so the rest of the record can be compared as one exact string.
  rec.erase("installedAt");
  EXPECT_EQ(rec.dump(), R"({"version":"2.1.0","type":"app","owner":"acme","slug":"app",)"
                        R"("dependencies":{"acme/lib":"^1"},"needs_sudo":false,"integrity":")" +
                            app.integrity +
                            R"(","org_id":7,"org_name":null,"dev":false,"optional":false,"delivered_skills":[]})");
  Json doc = lock();
  EXPECT_EQ(doc["order"].dump(), R"(["acme/lib","acme/app"])");
  // resolved keeps each entry as the registry sent it, so index 1 equals app_entry including
  // org_id 7.
  EXPECT_EQ(doc["resolved"][1], app_entry);
  EXPECT_EQ(doc["packages"]["acme/lib"].dump(),
            R"({"version":"1.0.0","type":"app","owner":"acme","slug":"lib","integrity":")" + lib.integrity +
                R"(","dependencies":{},"tarball":")" + lib.tarball() +
                R"(","org_id":null,"dev":false,"optional":false})");
  EXPECT_TRUE(doc["generatedAt"].is_string());
  // The key is pinned on first use; no staging or download folder is left.
  EXPECT_TRUE(fs::exists(prefix() / ".cache" / "registry-keys.json"));
  // Walks the whole prefix; none of the three temporary name markers may remain after success.
  for (const auto& [path, kind] : snapshot(prefix()))
    EXPECT_TRUE(path.find(".tmp-") == std::string::npos && path.find(".dl-") == std::string::npos &&
                path.find(".vorn-rezo-tmp-") == std::string::npos)
        << path;

  // Human mode: the summary on stdout. Same versions with their folders
  // present are not downloaded again.
  auto again = sb.run_here({"pkg", "install"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "2 package(s) installed. (run: vorn-wiki pkg list)\n");
  // Four requests from the first run plus this run's resolve and key make six; no tarball is
  // fetched again.
  EXPECT_EQ(reg.requests().size(), 6u);  // resolve + key only
  // With no specs, the reinstall pins every recorded package to its exact installed version.
  EXPECT_EQ(reg.requests()[4].body, R"({"packages":{"acme/lib":"1.0.0","acme/app":"2.1.0"},"platform":"linux"})");

  // An empty prefix variable installs relative to the current folder.
  fs::path here = sb.root() / "here";
  fs::create_directories(here);
  // The run happens in `here`, so an empty prefix makes the records and package folders land
  // there.
  sb.env["RADARAV_PREFIX"] = "";
  auto relative = sb.run_here({"pkg", "install", "acme/app"}, "", here);
  ASSERT_EQ(relative.status, 0) << relative.err;
  EXPECT_TRUE(fs::exists(here / "acme" / "app" / "package.json"));
  EXPECT_TRUE(fs::exists(here / ".installed.json"));
}

TEST_F(PkgInstall, EveryRefusalLeavesThePrefixByteIdentical) {
  // A first install gives a prefix with state, cache, pin and a module.
  auto base = package("acme", "base", "1.0.0");
  offer({base});
  // This first install gives the prefix the state, cache, key pin and module that each refusal
  // below must leave unchanged.
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/base"}).status, 0);

  // Shares the id "test-key-1" with the pinned key, so the key id check passes and only the
  // signature fails.
  testsupport::TestKey other("test-key-1");  // same id, another key
  struct Case {
    std::string what;
    std::function<Json(SignedPackage&)> make;
    std::string message;
  };
  // Replaces the archive with the given members and re-signs it with the real key, so integrity
  // and signature pass and only the archive contents are unsafe.
  auto unsafe = [&](std::vector<TarMember> members) {
    return [this, members](SignedPackage& p) {
      p.tgz = testsupport::make_tgz(members);
      testsupport::resign(key, p);
      return p.entry();
    };
  };
  std::vector<Case> cases = {
      {"integrity",
       [](SignedPackage& p) {
         // A byte added after signing makes the downloaded bytes disagree with the entry's
         // integrity hash.
         p.tgz += "x";
         return p.entry();
       },
       "integrity check failed for acme/evil@1.0.0"},
      {"signature",
       [&](SignedPackage& p) {
         testsupport::resign(other, p);
         return p.entry();
       },
       "signature verification FAILED for acme/evil@1.0.0: refusing to install"},
      {"key id",
       [](SignedPackage& p) {
         Json e = p.entry();
         // The entry claims key k2 while the pinned key is test-key-1.
         e["signing_key_id"] = "k2";
         return e;
       },
       "signing-key mismatch for acme/evil@1.0.0: signed by k2, pinned key is test-key-1"},
      {"unsigned",
       [](SignedPackage& p) {
         Json e = p.entry();
         e["signature"] = "";
         return e;
       },
       "refusing to install acme/evil@1.0.0: release is not signed (pass --allow-unsigned to override)"},
      {"no integrity",
       [](SignedPackage& p) {
         Json e = p.entry();
         e.erase("integrity");
         return e;
       },
       "no trusted integrity hash"},
      {"no owner",
       [](SignedPackage& p) {
         Json e = p.entry();
         e.erase("owner");
         return e;
       },
       "cannot verify acme/evil@1.0.0: no owner to bind a signature to"},
      {"dot-dot member", unsafe({TarMember::file("./../evil", "x")}), "member escapes package dir: ./../evil"},
      {"absolute member", unsafe({TarMember::file("/tmp/evil", "x")}), "member escapes package dir: /tmp/evil"},
      {"escaping symlink", unsafe({TarMember::symlink("./l", "../../etc")}), "symlink target escapes package dir"},
      {"absolute symlink", unsafe({TarMember::symlink("./l", "/etc/passwd")}), "symlink target escapes package dir"},
      {"escaping hardlink", unsafe({TarMember::hard("./h", "../../etc/passwd")}),
       "hardlink target escapes package dir"},
      {"through a symlink",
       unsafe({TarMember::dir("./sub"), TarMember::symlink("./d", "sub"), TarMember::file("./d/x", "x")}),
       "failed to extract tarball for acme/evil@1.0.0"},
      {"fifo", unsafe({TarMember{"./p", "", S_IFIFO, 0644, false}}), "refusing to install unsafe tarball"},
      {"off-registry path",
       [](SignedPackage& p) {
         Json e = p.entry();
         // A path starting with "//" names another host, and is refused like a full URL.
         e["tarball"] = "//evil.example/x.tgz";
         return e;
       },
       "acme/evil@1.0.0: refusing a download path outside the registry: //evil.example/x.tgz"},
      {"absolute URL",
       [](SignedPackage& p) {
         Json e = p.entry();
         e["tarball"] = "http://evil.example/x.tgz";
         return e;
       },
       "refusing a download path outside the registry"},
      {"no tarball",
       [](SignedPackage& p) {
         Json e = p.entry();
         e.erase("tarball");
         return e;
       },
       "acme/evil@1.0.0: resolver returned no tarball URL"},
  };
  // Taken once: every case must leave the prefix and the skills folder exactly as the first
  // install left them.
  auto before = snapshot(prefix());
  auto skills_before = snapshot(skills());
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh package each round, so one case's change to the archive or entry does not carry into
    // the next.
    auto pkg = package("acme", "evil", "1.0.0");
    Json entry = c.make(pkg);
    serve(pkg);
    resolve_to({entry});
    // Marks where this case's requests begin, so the loop below checks that none of them reached
    // the evil.example host.
    std::size_t n = reg.requests().size();
    auto r = sb.run_here({"pkg", "install", "acme/evil", "--json"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(err_text(r).find(c.message), std::string::npos) << err_text(r);
    EXPECT_EQ(snapshot(prefix()), before);
    EXPECT_EQ(snapshot(skills()), skills_before);
    for (std::size_t i = n; i < reg.requests().size(); ++i)
      EXPECT_EQ(reg.requests()[i].target.find("evil.example"), std::string::npos);
  }
}

// Refusals in the middle of one run: each optional one costs its line, in
// the registry's order and with the message of the first check it fails
// (signatures are checked ahead of the downloads), and leaves no file.
TEST_F(PkgInstall, RefusalsInTheMiddleOfARunKeepTheirOrderAndLeaveNothing) {
  testsupport::TestKey other("test-key-1");
  auto first = package("acme", "first", "1.0.0");
  auto forged = package("acme", "forged", "1.0.0");
  testsupport::resign(other, forged);
  auto tampered = package("acme", "tampered", "1.0.0");
  // The signature is forged with the same-id key, yet the expected message is the integrity one.
  testsupport::resign(other, tampered);  // a forged signature too: integrity is checked first
  Json tampered_entry = tampered.entry();
  // Changed after the entry was taken, so the entry's integrity is that of the original bytes.
  tampered.tgz += "x";
  auto unsafe = package("acme", "unsafe", "1.0.0", {TarMember::file("./../evil", "x")});
  auto last = package("acme", "last", "1.0.0");
  std::vector<Json> entries = {first.entry(), forged.entry(), tampered_entry, unsafe.entry(), last.entry()};
  // Entries 1 to 3 (forged, tampered, unsafe) are optional; first and last are required and must
  // install.
  for (std::size_t i = 1; i < 4; ++i) entries[i]["optional"] = true;
  for (const auto* p : {&first, &forged, &tampered, &unsafe, &last}) serve(*p);
  resolve_to(entries);

  auto r = sb.run({"pkg", "install", "acme/first", "acme/last", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Registry names and the messages holding them reach the terminal quoted.
  auto skip = [](const std::string& name, const std::string& why) {
    return "skip optional " + output::quoted(name) + ": " + output::quoted(why) + "\n";
  };
  // One skip line per optional package, in resolve order; the "got" hash is computed over the
  // altered bytes.
  EXPECT_EQ(r.err, skip("acme/forged", "signature verification FAILED for acme/forged@1.0.0: refusing to install") +
                       skip("acme/tampered", "integrity check failed for acme/tampered@1.0.0: expected " +
                                                 tampered_entry["integrity"].get<std::string>() + ", got " +
                                                 core::integrity::sha256_bytes(tampered.tgz)) +
                       skip("acme/unsafe", "refusing to install unsafe tarball (path traversal / escaping link):\n"
                                           "  member escapes package dir: ./../evil"));
  EXPECT_EQ(r.out_json()["data"]["count"], 2);
  std::set<std::string> top, cache;
  for (const auto& e : fs::directory_iterator(prefix() / "acme")) top.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(prefix() / ".cache")) cache.insert(e.path().filename().string());
  // Only the two required packages have folders, and the cache holds only their tarballs and the
  // key pin.
  EXPECT_EQ(top, (std::set<std::string>{"first", "last"}));
  EXPECT_EQ(cache, (std::set<std::string>{"acme__first-1.0.0.tgz", "acme__last-1.0.0.tgz", "registry-keys.json"}));
}

TEST_F(PkgInstall, AChangedRegistryKeyIsRefusedBeforeAnyDownload) {
  auto pkg = package("acme", "tool", "1.0.0");
  offer({pkg});
  // Pins "old-key" for this registry's URL while the registry serves test-key-1.
  write(prefix() / ".cache" / "registry-keys.json",
        R"({")" + reg.url() + R"(": {"key_id": "old-key", "public_key": "AAAA"}})");
  // A successful install leaves .install.lock behind (checked in a later test), so it exists here
  // before the snapshot is taken.
  write(prefix() / ".install.lock", "");
  auto before = snapshot(prefix());
  auto r = sb.run_here({"pkg", "install", "acme/tool", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(err_text(r).find("registry signing key for " + reg.url() + " changed (pinned old-key, now test-key-1)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(snapshot(prefix()), before);
  // Only the resolve and the key are fetched; the refusal comes before any tarball request.
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /api/packages/resolve", "GET /api/signing-key"}));
}

TEST_F(PkgInstall, RecordsFollowTheDisk) {
  // A same-version record whose folder was deleted is installed again.
  auto tool = package("acme", "tool", "1.0.0");
  offer({tool});
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/tool"}).status, 0);
  // The record still says 1.0.0 is installed, but its folder is gone.
  fs::remove_all(prefix() / "acme" / "tool");
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/tool"}).status, 0);
  EXPECT_TRUE(fs::exists(prefix() / "acme" / "tool" / "package.json"));

  // A failing non-optional entry saves the records of those before it; a
  // failed upgrade whose old folder is gone drops its record.
  auto good = package("acme", "good", "1.0.0");
  // Version 2.0.0 ships an install script that exits with status 4, and its entry names that
  // script under scripts.install.
  auto v2 = package("acme", "tool", "2.0.0",
                    {TarMember::file("./package.json", "{}"), TarMember::file("./install.sh", "exit 4\n")});
  Json v2_entry = v2.entry();
  v2_entry["scripts"] = Json::parse(R"({"install": "install.sh"})");
  serve(good);
  serve(v2);
  // good comes first, so its record is saved before tool's script fails.
  resolve_to({good.entry(), v2_entry});
  auto r = sb.run_here({"pkg", "install", "acme/good", "acme/tool", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(err_text(r).find("script exited with exit status: 4"), std::string::npos) << r.err;
  Json state = installed();
  EXPECT_TRUE(state.contains("acme/good"));
  EXPECT_FALSE(state.contains("acme/tool"));
  EXPECT_FALSE(fs::exists(prefix() / "acme" / "tool"));
  EXPECT_TRUE(lock()["packages"].contains("acme/good"));
  auto list = sb.run_here({"pkg", "list", "--json"});
  // list reports only the one surviving record.
  EXPECT_EQ(list.out_json()["data"]["count"], 1);

  // An optional failure is a line on stderr; the others are recorded.
  Json optional = v2_entry;
  optional["optional"] = true;
  // Now tool is optional and listed before good: its failure is skipped and good is still
  // recorded.
  resolve_to({optional, good.entry()});
  auto o = sb.run_here({"pkg", "install", "acme/tool", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("skip optional \"acme/tool\": \"script exited with exit status: 4"), std::string::npos) << o.err;
  // The count covers good alone.
  EXPECT_EQ(o.out_json()["data"]["count"], 1);
}

TEST_F(PkgInstall, AllowUnsignedWaivesOnlyMissingTrust) {
  auto pkg = package("acme", "tool", "1.0.0");
  Json entry = pkg.entry();
  // Empty integrity and signature mean missing trust, which --allow-unsigned waives.
  entry["integrity"] = "";
  entry["signature"] = "";
  serve(pkg);
  resolve_to({entry});
  auto r = sb.run_here({"pkg", "install", "acme/tool", "--allow-unsigned", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The saved integrity is the hash of the downloaded archive, not the empty value from the entry.
  EXPECT_EQ(installed()["acme/tool"]["integrity"], pkg.integrity);

  // Set through the environment, a wrong signature is still refused.
  Json bad = pkg.entry();
  // The signature made for 1.0.0 no longer matches an entry claiming 1.0.1.
  bad["version"] = "1.0.1";
  resolve_to({bad});
  sb.env["RADARAV_ALLOW_UNSIGNED"] = "1";
  auto refused = sb.run_here({"pkg", "install", "acme/tool", "--json"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(err_text(refused).find("signature verification FAILED for acme/tool@1.0.1"), std::string::npos);
}

TEST_F(PkgInstall, UnresolvedAnswersAndTheEmptyReinstall) {
  // Nothing recorded: no request at all.
  write(prefix() / ".installed.json", "{}");
  auto empty = sb.run_here({"pkg", "install", "--json"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out_json()["data"].dump(), R"({"installed":[],"note":"nothing to install"})");
  EXPECT_TRUE(reg.requests().empty());

  // A recorded app that declares lib@^1, used for the conflict hint below.
  write(prefix() / ".installed.json",
        R"({"acme/app": {"version": "1.0.0", "slug": "app", "dependencies": {"acme/lib": "^1"}}})");
  reg.on(
      "POST", "/api/packages/resolve",
      Reply::json(
          409, Json::parse(R"({"error": "conflict", "conflicts": [{"slug": "acme/lib", "allSpecs": ["^1", "^2"]}]})")));
  // --platform, --org and -D become platform, org and includeDev in the body, which holds only the
  // command-line spec and not the recorded app.
  auto c = sb.run_here({"pkg", "install", "acme/lib@2", "--platform", "solaris", "--org", "o", "-D", "--json"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(reg.requests().back().body,
            R"({"packages":{"acme/lib":"2"},"platform":"solaris","org":"o","includeDev":true})");
  Json env = c.err_json();
  EXPECT_EQ(env["data"]["http_status"], 409);
  bool declarer = false;
  // The last CONFLICT_DECLARER hint decides; it must name the recorded package that declares the
  // other spec.
  for (const auto& h : env["hints"])
    if (h["code"] == "CONFLICT_DECLARER") declarer = h["message"] == "acme/app declares acme/lib@^1";
  EXPECT_TRUE(declarer) << c.err;
}

TEST_F(PkgInstall, RegistryNamesNeverLandOnThePrefixsOwnFilesOrAnotherPackagesFolder) {
  // A prefix with state, cache, pin, the lock, an owner folder and an
  // ownerless package.
  auto base = package("acme", "base", "1.0.0");
  auto solo = package("x", "solo", "1.0.0");
  Json solo_entry = solo.entry();
  // Without an owner the package is named by its bare slug and must be installed with
  // --allow-unsigned.
  solo_entry.erase("owner");
  solo_entry["name"] = "solo";
  serve(base);
  serve(solo);
  resolve_to({base.entry(), solo_entry});
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/base", "solo", "--allow-unsigned"}).status, 0);
  ASSERT_TRUE(fs::exists(prefix() / ".install.lock"));

  struct Case {
    std::optional<std::string> owner;
    std::string slug;
    std::string reason;
  };
  const std::string dot_reason = "names beginning with \".\" belong to the install prefix's own files";
  // Cases: a slug equal to an installed owner folder, an owner equal to an installed ownerless
  // package, slugs or owners starting with ".", and <name>.tmp-<digits> staging names.
  const std::vector<Case> cases = {
      {std::nullopt, "acme",
       "its folder " + (prefix() / "acme").string() +
           " would replace the owner folder of the installed packages "
           "acme/base"},
      {"solo", "x",
       "its folder " + (prefix() / "solo" / "x").string() +
           " would lie inside the folder of the installed package solo"},
      {std::nullopt, ".installed.json", "reserved package slug \".installed.json\": " + dot_reason},
      {std::nullopt, ".lock.json", "reserved package slug \".lock.json\": " + dot_reason},
      {std::nullopt, ".install.lock", "reserved package slug \".install.lock\": " + dot_reason},
      {std::nullopt, ".cache", "reserved package slug \".cache\": " + dot_reason},
      {".cache", "registry-keys.json", "reserved package owner \".cache\": " + dot_reason},
      {"acme", "base.tmp-12",
       "reserved package slug \"base.tmp-12\": a name of the form <name>.tmp-<digits> is a "
       "staging folder"},
      {std::nullopt, "solo.tmp-7", "reserved package slug \"solo.tmp-7\""},
  };
  auto before = snapshot(prefix());
  auto skills_before = snapshot(skills());
  for (const auto& c : cases) {
    // Ownerless cases are named by the slug alone, otherwise owner/slug.
    const std::string name = c.owner ? *c.owner + "/" + c.slug : c.slug;
    SCOPED_TRACE(name);
    // Signed where it has an owner; ownerless ones need --allow-unsigned.
    auto pkg = package(c.owner.value_or("x"), c.slug, "1.0.0");
    Json entry = pkg.entry();
    if (!c.owner) entry.erase("owner");
    entry["name"] = name;
    serve(pkg);
    resolve_to({entry});
    std::size_t n = reg.requests().size();
    auto r = sb.run_here({"pkg", "install", name, "--allow-unsigned", "--json"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(err_text(r).find("refusing to install " + name + "@1.0.0: " + c.reason), std::string::npos)
        << err_text(r);
    EXPECT_EQ(snapshot(prefix()), before);
    EXPECT_EQ(snapshot(skills()), skills_before);
    // Refused before the download.
    EXPECT_EQ(reg.requests().size(), n + 2);
  }
  // The packages there are untouched and still listed.
  EXPECT_EQ(sb.run_here({"pkg", "list", "--json"}).out_json()["data"]["count"], 2);
}

TEST_F(PkgInstall, ArchiveMessagesNameTheDownloadByItsRegistryPath) {
  auto base = package("acme", "base", "1.0.0");
  offer({base});
  ASSERT_EQ(sb.run_here({"pkg", "install", "acme/base"}).status, 0);
  struct Case {
    std::string what, tgz, message;  // the error starts with `message`
  };
  auto pkg = package("acme", "evil", "1.0.0");
  const std::vector<Case> cases = {
      {"not a tarball", "not gzip at all", "cannot inspect tarball " + pkg.tarball()},
      {"through a symlink",
       testsupport::make_tgz(
           {TarMember::dir("./sub"), TarMember::symlink("./d", "sub"), TarMember::file("./d/x", "x")}),
       "failed to extract tarball for acme/evil@1.0.0: extracting " + pkg.tarball() + ": ./d/x: "},
  };
  auto before = snapshot(prefix());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The one package is reused with new archive bytes and re-signed, so it passes every check
    // before the archive is opened.
    pkg.tgz = c.tgz;
    testsupport::resign(key, pkg);
    offer({pkg});
    auto r = sb.run_here({"pkg", "install", "acme/evil", "--json"});
    EXPECT_EQ(r.status, 1);
    // rfind at position 0 returns 0 only when the error begins with the expected message.
    EXPECT_EQ(err_text(r).rfind(c.message, 0), 0u) << err_text(r);
    // The message names the download by its registry path, never by a /proc/ path.
    EXPECT_EQ(err_text(r).find("/proc/"), std::string::npos) << err_text(r);
    EXPECT_EQ(snapshot(prefix()), before);
  }
}
