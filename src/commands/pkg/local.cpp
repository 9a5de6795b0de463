/*
 * Verbs and helpers for a package source directory. `init` checks the slug and type, then writes a
 * scaffold of manifest, README, hero brief and, for app and skill, install and uninstall scripts
 * plus a SKILL.md. `pack` validates the manifest in the current directory, builds the tarball and
 * reports its size, SHA-256 and layout hints. `version` bumps package.json's version in place. All
 * of them resolve paths from `cwd()` and write files by whole-file atomic replacement.
 */
#include "commands/pkg/local.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/integrity.hpp"
#include "core/lint/text_helpers.hpp"
#include "core/manifest.hpp"
#include "core/semver.hpp"
#include "core/tarball.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace commands::pkg::local {

namespace fs = std::filesystem;

namespace {

// True when the folder opens and holds any entry besides "." and ".."; a folder that cannot be
// opened, or a missing one, counts as empty, so `init` goes on to create it.
bool has_first_entry(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Any other type, such as "bootstrap", is tagged "meta".
const char* kind_tag(const std::string& type) {
  if (type == "app") return "cli";
  if (type == "skill") return "skill";
  if (type == "component") return "hardware";
  return "meta";
}

Json scaffold_manifest(const std::string& slug, const std::string& title, const std::string& type, bool installable,
                       bool is_app, bool is_family) {
  Json m = Json::object();
  m["slug"] = slug;
  m["title"] = title;
  m["type"] = type;
  m["version"] = "0.1.0";
  m["description"] = "Describe " + slug + ": what it does, who it is for, and how to use it.";
  m["tags"] = Json::array({kind_tag(type)});
  m["dependencies"] = Json::object();
  if (installable) {
    m["discovery_triggers"] =
        Json::array({"use " + slug, "replace with a few short everyday phrasings a user would actually say"});
    m["discovery_pitch"] = "One line: when should an agent reach for " + slug + "?";
    Json prompt = Json::object();
    prompt["label"] = "Example";
    prompt["prompt"] = "a real user utterance that should surface " + slug;
    m["sample_prompts"] = Json::array({prompt});
  }
  if (is_app) {
    Json activate = Json::object();
    activate["kind"] = "bridge";
    activate["skill"] = slug;
    activate["requires"] = Json::array();
    activate["verbPrefixes"] = Json::array();
    m["metadata"] = Json{{"activate", activate}};
  }
  if (installable) {
    Json scripts = Json::object();
    scripts["install"] = "./install.sh";
    scripts["uninstall"] = "./uninstall.sh";
    m["scripts"] = scripts;
  }
  if (is_family) m["family"] = Json{{"members", Json::array()}};
  m["hero"] = Json{{"path", "docs/hero.png"}};
  return m;
}

const char* const k_hero_brief =
    "Generate `hero.png` for this folder in Pictavo. It is the page-header image, reused on the homepage and the "
    "screensaver; the page overlays live stats on its lower third, so the image carries the title and artwork only.\n"
    "\n"
    "New app/skill heroes MUST come from Pictavo (the server rejects anything else with PICTAVO_REQUIRED; the studio "
    "stamps provenance into the PNG and exports at 2000x1250):\n"
    "\n"
    "1. `vorn-wiki pkg install vorn/pictavo`\n"
    "2. start it (`pictavo`, port 8846) and open the webview so the human sees it\n"
    "3. pose the hero (the UI, or POST /state), then Generate\n"
    "4. copy `generated/latest.png` here as `docs/hero.png`\n";

// Written with mode 0755 through `write_script`.
const char* const k_install_sh = "#!/bin/sh\n"
                                 "set -e\n"
                                 "\n"
                                 "# Symlink your install targets back into the module dir so edits\n"
                                 "# propagate and reinstalls do not clobber, e.g.:\n"
                                 "#   ln -sfn \"$PWD/bin/run\" \"$HOME/.local/bin/run\"\n"
                                 "echo \"installed\"\n";

const char* const k_uninstall_sh = "#!/bin/sh\n"
                                   "set -e\n"
                                   "\n"
                                   "# Undo what install.sh did (remove the symlinks you created).\n"
                                   "echo \"uninstalled\"\n";

// Counts "SKILL.md" at the root or any path ending in "/SKILL.md", case-sensitively. The length
// test excludes a bare "/SKILL.md" and "xSKILL.md", while "a/SKILL.md" (10 characters) counts.
std::size_t skill_count(const std::vector<std::string>& paths) {
  std::size_t n = 0;
  for (const auto& p : paths)
    if (p == "SKILL.md" || (p.size() > 9 && p.compare(p.size() - 9, 9, "/SKILL.md") == 0)) ++n;
  return n;
}

// Files that fail to stat are left out of the total.
std::uint64_t media_kb(const fs::path& dir, const std::vector<std::string>& media) {
  std::uint64_t total = 0;
  for (const auto& rel : media) {
    struct stat st {};
    if (::stat((dir / rel).c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
  }
  // Rounds to the nearest KB: 1536 bytes give 2, and 511 bytes give 0.
  double kb = std::round(static_cast<double>(total) / 1024.0);
  if (kb <= 0) return 0;
  // Values at or above 2^64 are clamped, because converting such a double to uint64_t would be
  // undefined.
  if (kb >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(kb);
}

}  // namespace

fs::path cwd() {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (ec) util::fail_os(ec.value());
  return here;
}

// The file names `init` reports; it passes `installable` for both flags, matching what it writes.
std::vector<std::string> file_list(bool with_scripts, bool with_skill) {
  std::vector<std::string> files = {"package.json", "README.md", "docs/HERO.md"};
  if (with_scripts) {
    files.emplace_back("install.sh");
    files.emplace_back("uninstall.sh");
  }
  if (with_skill) files.emplace_back("SKILL.md");
  return files;
}

namespace {

// The whole file replaced; an existing file keeps its mode unless `mode`
// says otherwise. The OS error comes back without context.
void write_whole(const fs::path& path, const std::string& contents, std::optional<mode_t> mode) {
  // Parent folders are created first, so a path inside a new folder can be written.
  if (path.has_parent_path()) util::create_dirs(path.parent_path());
  util::AtomicFile::Options options;
  options.new_mode = mode;
  // The mode is forced only when one is given, so `write_script` sets 0755 even over an existing
  // file's mode.
  options.force_mode = mode.has_value();
  util::AtomicFile file(path, options);
  file.write(contents);
  file.commit();
}

}  // namespace

void write_file(const fs::path& path, const std::string& contents) {
  write_whole(path, contents, std::nullopt);
}

void write_script(const fs::path& path, const std::string& contents) {
  write_whole(path, contents, 0755);
}

void fail_validation(const std::vector<std::string>& problems) {
  hints::Hints list;
  for (const auto& p : problems) list.push_back(hints::Hint::error("VALIDATION", p));
  // Each problem becomes its own VALIDATION error hint, with the stage recorded as "validate".
  output::fail(Json{{"stage", "validate"}}, std::move(list));
}

void init(const InitArgs& args) {
  const std::string& slug = args.slug;
  // Accepts only a non-empty slug made of a–z, 0–9 and "-"; leading, trailing or doubled hyphens
  // still pass. "My_App" fails at "M".
  bool slug_ok = !slug.empty();
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) slug_ok = false;
  if (!slug_ok) throw util::Error("slug must be lowercase kebab-case (a-z, 0-9, -): got '" + slug + "'");
  const auto& archetype = args.archetype;
  if (archetype && *archetype != "page" && *archetype != "skillpack" && *archetype != "family")
    throw util::Error("unknown --archetype '" + *archetype + "'. Use page | skillpack | family.");
  // The skillpack archetype forces type "skill" over any --type; otherwise the default is "app". A
  // missing archetype compares unequal.
  std::string type = archetype == "skillpack" ? "skill" : args.type_.value_or("app");
  if (type != "app" && type != "skill" && type != "component" && type != "bootstrap")
    throw util::Error("--type must be one of: app, skill, component, bootstrap (got '" + type + "')");
  // The component and bootstrap types get neither scripts nor a SKILL.md.
  const bool installable = type == "app" || type == "skill";
  const bool is_app = type == "app", is_skill = type == "skill", is_family = archetype == "family";

  fs::path target = cwd() / slug;
  // --force skips the emptiness check, so existing files with the scaffold's names are
  // overwritten.
  if (!args.force && has_first_entry(target))
    throw util::Error(target.string() + " already exists and is not empty. Re-run with --force to scaffold into it.");
  util::create_dirs(target / "docs");
  std::string title = args.title ? *args.title : core::lint::humanize_title(slug);

  write_file(target / "package.json",
             util::dump_pretty(scaffold_manifest(slug, title, type, installable, is_app, is_family)) + "\n");
  write_file(target / "README.md",
             "# " + title + "\n\n" + slug + " is a new " + type +
                 " on the Vorn wiki. Replace this with a real description of what it does, who it is for, and how "
                 "to use it. Add at least two screenshots of it in action, and add the hero image described in "
                 "docs/HERO.md.\n\n## Usage\n\nDescribe how to install and use " +
                 slug + " here.\n");
  write_file(target / "docs" / "HERO.md", k_hero_brief);
  if (installable) {
    write_script(target / "install.sh", k_install_sh);
    write_script(target / "uninstall.sh", k_uninstall_sh);
    write_file(target / "SKILL.md", "---\nname: " + slug +
                                        "\ndescription: When to invoke this skill (Claude reads this to decide). "
                                        "Replace me.\n---\n\n# " +
                                        title + "\n\nWhat this skill does and how to use it.\n");
  }

  hints::Hints list;
  list.push_back(hints::Hint::info("NEXT_STEP", "scaffolded " + type + " '" + slug + "' in ./" + slug + "/")
                     .with_action("generate docs/hero.png in Pictavo (see docs/HERO.md; new app/skill heroes must "
                                  "carry its provenance stamp), fill in the README and description, then lint")
                     .with_cmd("cd " + slug + " && vorn-wiki pkg lint"));
  if (is_family)
    list.push_back(hints::Hint::warn("FAMILY_WIRING_PENDING",
                                     "the family child-linking endpoints are not live yet; the manifest carries an "
                                     "empty family.members stub for now"));
  if (is_skill)
    list.push_back(
        hints::Hint::info(
            "APP_SKILL_LOCATION",
            "'" + slug +
                "' is a STANDALONE skill package (its own wiki page). If you actually want a skill FOR an app you're "
                "building, do NOT make a separate package -- put it in that app's repo as skills/" +
                slug +
                "/SKILL.md and it ships with the app. Standalone skill packages are only for reusable, cross-app "
                "skills (e.g. vorn/google).")
            .with_action("app skill -> move it into <app>/skills/<name>/SKILL.md and delete this package; reusable "
                         "cross-app skill -> keep this"));

  Json data = Json::object();
  data["created"] = target.string();
  data["slug"] = slug;
  data["type"] = type;
  // JSON null when no archetype was given.
  data["archetype"] = archetype ? Json(*archetype) : Json(nullptr);
  data["files"] = file_list(installable, installable);
  output::emit(std::move(data), std::move(list));
}

void pack(const PackArgs& args) {
  fs::path dir = cwd();
  auto manifest = core::manifest::Manifest::read_from(dir);
  auto problems = core::manifest::validate_local(manifest, dir);
  if (!problems.empty()) fail_validation(problems);
  // Both are dereferenced unchecked, so this needs the validation above to have stopped a manifest
  // that lacks either.
  std::string slug = *manifest.slug(), ver = *manifest.version();
  // With no --out, the path is "<slug>-<version>.tgz" in the folder, for example demo-0.1.0.tgz;
  // an absolute --out is used as given, and a relative one is resolved against the folder.
  fs::path tarball = !args.out                           ? dir / (slug + "-" + ver + ".tgz")
                     : fs::path(*args.out).is_absolute() ? fs::path(*args.out)
                                                         : dir / *args.out;
  auto built = core::tarball::build_tarball(dir, slug, ver, manifest, tarball, {args.include_media, false});
  struct stat st {};
  // Stat supplies `size_bytes`; a failure throws with the OS error.
  if (::stat(built.path.c_str(), &st) != 0) util::fail_os(errno);
  std::string integrity = core::integrity::sha256_file(built.path);

  const auto& split = built.split;
  std::string page_ref = slug;
  // "org" takes precedence over "owner" in the page reference, as in `lint`.
  if (auto org = manifest.str_field("org"))
    page_ref = *org + "/" + slug;
  else if (auto owner = manifest.str_field("owner"))
    page_ref = *owner + "/" + slug;
  hints::Hints list;
  // The hint gets the SKILL.md counts of the shipped, dev and publish skill lists.
  if (auto h = hints::catalog::skill_layout(skill_count(split.shipped), skill_count(split.dev_skills),
                                            skill_count(split.publish_skills), page_ref))
    list.push_back(std::move(*h));
  if (auto h = hints::catalog::declare_deps(manifest.json, manifest.str_field("type").value_or("")))
    list.push_back(std::move(*h));
  if (!split.excluded_media.empty()) {
    std::string joined;
    // Joins the names with ", ", with no separator before the first.
    for (const auto& m : split.excluded_media) joined += (joined.empty() ? "" : ", ") + m;
    list.push_back(hints::Hint::info("MEDIA_EXCLUDED", "kept " + std::to_string(split.excluded_media.size()) +
                                                           " page-asset media file(s) (" +
                                                           std::to_string(media_kb(dir, split.excluded_media)) +
                                                           " KB) out of the tarball: " + joined)
                       .with_action("hero/screenshots/videos are page assets, not install payload; --include-media "
                                    "to keep them"));
  }
  Json data = Json::object();
  data["tarball"] = built.path.string();
  data["files"] = split.shipped.size();
  data["size_bytes"] = static_cast<std::uint64_t>(st.st_size);
  data["sha256"] = integrity;
  data["excluded_media"] = split.excluded_media;
  output::emit(std::move(data), std::move(list));
}

void version(const VersionArgs& args) {
  fs::path dir = cwd();
  fs::path path = dir / "package.json";
  struct stat st {};
  // Only checks that the file exists before reading it.
  if (::stat(path.c_str(), &st) != 0)
    throw util::Error("no package.json in " + dir.string() + ". Run this from a package source directory.");
  std::string text = util::inspect_file(path);
  Json doc;
  try {
    doc = util::parse_json(text);
  } catch (const util::Error& e) {
    // A parse error is rethrown with the file named.
    throw util::Error("failed to parse package.json: " + std::string(e.what()));
  }
  if (!doc.is_object()) throw util::Error("package.json must hold a JSON object to carry a version");
  // A manifest without a version is bumped from "0.0.0".
  std::string from = util::string_at(doc, "version").value_or("0.0.0");
  std::string to = core::semver::bump(from, args.kind);
  doc["version"] = to;
  // The whole document is re-serialized pretty with a trailing newline, so its original formatting
  // is not kept.
  util::write_file_atomic(path, util::dump_pretty(doc) + "\n");
  Json data = Json::object();
  data["from"] = from;
  data["to"] = to;
  output::emit(std::move(data));
}

}  // namespace commands::pkg::local
