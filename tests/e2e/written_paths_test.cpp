// One containment rule for every verb that joins a server's or an
// archive's path to a local folder: the same paths land at the same place,
// or are refused, whether they come from a repository listing, a release
// asset's file name, an install script named by the registry or a member
// of a package archive.
#include <algorithm>
#include <functional>

#include "commands/request.hpp"
#include "pkg_install_fixture.hpp"

using namespace install_fixture;
using testsupport::slurp;

namespace {

const std::string k_refused = "refused";

struct PathContainment : InstallTest {
  testsupport::TempDir work;

  fs::path module() const { return prefix() / "acme" / "tool"; }

  // Installs acme/tool with `members`, its resolve entry changed by `adjust`.
  testsupport::RunResult install(std::vector<TarMember> members, const std::function<void(Json&)>& adjust = {}) {
    fs::remove_all(prefix());  // a fresh install each time, never "already installed"
    reg.reset();
    auto pkg = package("acme", "tool", "1.0.0", std::move(members));
    serve(pkg);
    Json entry = pkg.entry();
    if (adjust) adjust(entry);
    resolve_to({entry});
    return sb.run_here({"pkg", "install", "acme/tool", "--json"});
  }
};

// Where each verb put the file a path names, relative to its folder
// ("refused" when it wrote nothing for it).
using Verb = std::function<std::string(PathContainment&, const std::string& path, const std::string& lands)>;

std::string clone(PathContainment& t, const std::string& path, const std::string& lands) {
  t.reg.reset();
  t.reg.allow_unexpected();
  const std::string files = "/api/pages/alice/tool/files";
  t.reg.on("GET", files, Reply::json(200, {{"files", {{{"name", "f"}, {"path", path}, {"type", "file"}}}}}));
  t.reg.on("GET", commands::req::path(files + "/{}", {commands::req::RepoPath{path}}), Reply::text(200, "cloned"));
  fs::path dir = t.work.path() / "clone";
  fs::remove_all(dir);
  auto r = t.sb.run_here({"repo", "clone", "alice/tool", "--dir", dir.string(), "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  if (r.out_json()["data"]["files"] == 0) {
    EXPECT_NE(r.err.find("the path leaves the target directory"), std::string::npos) << r.err;
    return k_refused;
  }
  EXPECT_EQ(slurp(dir / lands), "cloned");
  return lands;
}

std::string release_download(PathContainment& t, const std::string& path, const std::string& lands) {
  t.reg.reset();
  t.reg.on("GET", "/api/packages/alice/tool/1.0.0/assets",
           Reply::json(200, {{"assets", {{{"filename", path}, {"download_url", "/dl/a"}, {"sha256", "x"}}}}}));
  fs::path out = t.work.path() / "out";
  fs::remove_all(out);
  if (lands != k_refused) t.reg.on("GET", "/dl/a", Reply::text(200, "asset"));
  auto r = t.sb.run_here({"release", "download", "alice/tool", "1.0.0", "--out", out.string(), "--json"});
  if (r.status != 0) {
    EXPECT_NE(r.err.find("is not a relative path inside the output folder"), std::string::npos) << r.err;
    return k_refused;
  }
  EXPECT_EQ(r.out_json()["data"]["assets"][0]["path"], (out / lands).string());
  EXPECT_EQ(slurp(out / lands), "asset");
  return lands;
}

std::string install_script(PathContainment& t, const std::string& path, const std::string& lands) {
  std::vector<TarMember> members = {TarMember::file("./package.json", "{}")};
  // The script records the path it was run as.
  if (lands != k_refused) members.push_back(TarMember::file("./" + lands, "printf %s \"$0\" > \"$HOME/ran\"\n"));
  fs::remove(t.sb.home() / "ran");
  auto r = t.install(members, [&](Json& e) { e["scripts"] = {{"install", path}}; });
  if (r.status != 0) {
    EXPECT_NE(r.err.find("install script path '" + path + "' escapes the module directory"), std::string::npos)
        << r.err;
    return k_refused;
  }
  std::string ran = slurp(t.sb.home() / "ran");
  EXPECT_EQ(ran.rfind(t.module().string() + "/", 0), 0u) << ran;
  return ran.substr(std::min(ran.size(), t.module().string().size() + 1));
}

std::string archive_member(PathContainment& t, const std::string& path, const std::string& lands) {
  auto r = t.install({TarMember::file("./package.json", "{}"), TarMember::file(path, "member")});
  if (r.status != 0) {
    EXPECT_NE(r.err.find("refusing to install unsafe tarball"), std::string::npos) << r.err;
    return k_refused;
  }
  EXPECT_EQ(slurp(t.module() / lands), "member");
  return lands;
}

TEST_F(PathContainment, EveryVerbJudgesAPathTheSameWay) {
  struct Case {
    std::string path;
    std::string lands;
  };
  const Case cases[] = {
      {"a", "a"},          {"a//b", "a/b"},       {"./a", "a"},      {"././a/./b", "a/b"}, {".//a", k_refused},
      {"../a", k_refused}, {"a/../b", k_refused}, {"/a", k_refused}, {"~a", k_refused},
  };
  const std::pair<const char*, Verb> verbs[] = {
      {"repo clone", clone},
      {"release download", release_download},
      {"install script", install_script},
      {"archive member", archive_member},
  };
  for (const auto& [name, verb] : verbs)
    for (const auto& c : cases) EXPECT_EQ(verb(*this, c.path, c.lands), c.lands) << name << ": " << c.path;
}

// A link on disk that leads to nothing is no escape: each verb tells it
// from a link that leads out. Links are made below the verb's own folder
// (".": the folder itself is the link); `path` is what the server names.
struct Dangling {
  std::string what;
  std::vector<std::pair<std::string, std::string>> links;  // name -> link text
  std::string path;
};

// What a verb did with the path: "written", "refused" (an escape),
// "named" (failed naming the link to nothing) or "skipped" (a script that
// is not there).
using LinkVerb = std::function<std::string(PathContainment&, const Dangling&)>;

void make_links(const fs::path& folder, const Dangling& d) {
  fs::remove_all(folder);
  fs::create_directories(folder.parent_path());
  const bool folder_is_link = std::any_of(d.links.begin(), d.links.end(), [](const auto& l) { return l.first == "."; });
  if (!folder_is_link) fs::create_directory(folder);
  for (const auto& [name, text] : d.links) fs::create_symlink(text, name == "." ? folder : folder / name);
}

std::string repo_verb(PathContainment& t, const Dangling& d, const std::string& verb) {
  t.reg.reset();
  const std::string files = "/api/pages/alice/tool/files";
  t.reg.on("GET", files, Reply::json(200, {{"files", {{{"name", "f"}, {"path", d.path}, {"type", "file"}}}}}));
  const fs::path dir = t.work.path() / "repo" / "dir";
  make_links(dir, d);
  auto r = t.sb.run_here({"repo", verb, "alice/tool", "--dir", dir.string(), "--json"});
  if (r.status != 0) {
    EXPECT_NE(r.err.find("is a link whose target does not exist"), std::string::npos) << r.err;
    return "named";
  }
  if (r.out_json()["data"]["files"] == 0) {
    EXPECT_NE(r.err.find("the path leaves the target directory"), std::string::npos) << r.err;
    return "refused";
  }
  return "written";
}

std::string release_verb(PathContainment& t, const Dangling& d) {
  t.reg.reset();
  t.reg.on("GET", "/api/packages/alice/tool/1.0.0/assets",
           Reply::json(200, {{"assets", {{{"filename", d.path}, {"download_url", "/dl/a"}, {"sha256", "x"}}}}}));
  const fs::path out = t.work.path() / "release" / "out";
  make_links(out, d);
  auto r = t.sb.run_here({"release", "download", "alice/tool", "1.0.0", "--out", out.string(), "--json"});
  EXPECT_TRUE(t.reg.unexpected().empty());  // nothing is fetched for a refused name
  if (r.status == 0) return "written";
  if (r.err.find("is a link whose target does not exist") != std::string::npos) return "named";
  EXPECT_NE(r.err.find(" is outside "), std::string::npos) << r.err;
  return "refused";
}

TEST_F(PathContainment, EveryVerbTellsALinkToNothingFromAnEscape) {
  const std::vector<Dangling> layouts = {
      {"a link inside to a missing name", {{"ln", "nowhere"}}, "ln/in.txt"},
      {"the folder itself a link to a missing folder", {{".", "missing-folder"}}, "in.txt"},
      {"a link to a missing name outside", {{"ln", "../../elsewhere/missing"}}, "ln/in.txt"},
      {"a link leading out", {{"ln", "/"}}, "ln/in.txt"},
  };
  const std::vector<std::string> expected = {"named", "named", "refused", "refused"};
  const std::pair<const char*, LinkVerb> verbs[] = {
      {"repo clone", [](PathContainment& t, const Dangling& d) { return repo_verb(t, d, "clone"); }},
      {"repo pull", [](PathContainment& t, const Dangling& d) { return repo_verb(t, d, "pull"); }},
      {"release download", release_verb},
  };
  for (const auto& [name, verb] : verbs)
    for (std::size_t i = 0; i < layouts.size(); ++i)
      EXPECT_EQ(verb(*this, layouts[i]), expected[i]) << name << ": " << layouts[i].what;

  // A package's script that is a link to a file it does not ship, or lies
  // below such a link, does not exist: the install succeeds without it.
  struct Script {
    std::string what;
    std::vector<TarMember> members;
    std::string script;
  };
  const Script scripts[] = {
      {"a script that is a link to nothing", {TarMember::symlink("./install.sh", "missing.sh")}, "./install.sh"},
      {"a script below a link to nothing", {TarMember::symlink("./bin", "nolib")}, "bin/install.sh"},
  };
  for (const auto& s : scripts) {
    std::vector<TarMember> members = {TarMember::file("./package.json", "{}")};
    members.insert(members.end(), s.members.begin(), s.members.end());
    auto r = install(members, [&](Json& e) { e["scripts"] = {{"install", s.script}}; });
    EXPECT_EQ(r.status, 0) << s.what << ": " << r.err;
    EXPECT_TRUE(fs::exists(prefix() / ".installed.json")) << s.what;
  }
}

}  // namespace
