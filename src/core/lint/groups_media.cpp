// Secret scan, hero, component, binary and schematic-sheet groups.
#include <re2/re2.h>
#include <sys/stat.h>

#include <cstdio>

#include "core/lint/context.hpp"
#include "core/lint/patterns.hpp"
#include "core/lint/text_helpers.hpp"
#include "core/unicode_case.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace core::lint {

namespace fs = std::filesystem;

using util::is_text;
using util::member;

namespace {

// Returns the lowercased text after the last dot of the final path segment, or the whole
// lowercased segment when it has no dot: "dist/Setup.EXE" gives "exe", "pkg/archive.tar.gz" gives
// only "gz", and "bin/Makefile" gives "makefile", which matches no listed extension.
std::string extension(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  return util::to_lower(dot == std::string::npos ? last : last.substr(dot + 1));
}

// Exact, case-sensitive comparison; callers pass extensions already lowercased by extension(), so
// the lists hold lowercase entries only.
bool any_of(std::string_view value, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (value == s) return true;
  return false;
}

// Builds the expected sheet image path for index i, zero-padded to at least three digits: 0 gives
// "render/sheet-000.svg", 12 gives "render/sheet-012.svg", and 1000 widens to
// "render/sheet-1000.svg".
std::string sheet_name(std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "render/sheet-%03zu.svg", i);
  return buf;
}

}  // namespace

// Reports secrets two ways per file, both blocking: path-only patterns (scan_contents false) are
// matched anywhere in the relative path, and content hits already recorded in the file facts
// become findings. The facts are walked with one cursor in step with the files list, so this
// relies on facts being ordered by ascending index with at most one entry per file.
Findings group_secrets(Context& c) {
  Findings out;
  const auto& patterns = secret_patterns();
  const auto& files = c.files();
  const auto& facts = c.facts();
  auto fact = facts.begin();
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (const auto& p : patterns)
      if (!p.scan_contents && RE2::PartialMatch(files[i], *p.regex))
        out.push_back(Finding::blocking(p.name + " detected in " + files[i] +
                                        ". Move it outside the publish tree or add it to .vornignore."));
    // The cursor moves only when the current fact belongs to file i, which keeps the single pass
    // over facts aligned with the files loop; a file without a fact leaves it in place.
    if (fact == facts.end() || fact->index != i) continue;
    // Each entry in secrets is an index into the same pattern list, so the finding names the
    // pattern that matched the contents.
    for (std::size_t k : fact->secrets)
      out.push_back(Finding::blocking(patterns[k].name + " pattern detected in " + files[i] +
                                      ". Rotate the secret and remove it from this file before publishing."));
    ++fact;
  }
  return out;
}

// An explicit hero.path wins and only needs to exist; otherwise a complete billboard (headline,
// subhead and screenshot all strings) needs its screenshot and, for app and skill types, earns a
// retirement warning; otherwise any image find_hero_image locates in the package is accepted. Only
// when all three routes fail is the blocking "No hero" finding returned. Components are exempt.
Findings group_hero_presence(Context& c) {
  if (c.type_is("component")) return {};
  const Json* hero = c.field("hero");
  const Json* path = member(hero, "path");
  if (is_text(path)) {
    const std::string p = path->get<std::string>();
    // The declared path is resolved against the package directory; once it exists nothing else
    // about the hero is checked here, even if billboard fields are also present.
    if (util::exists_following(under(c.dir(), p))) return {};
    return {Finding::blocking("hero.path \"" + p +
                              "\" is declared but the file is missing from the package. Generate it in Pictavo and "
                              "save it at that path (new app/skill heroes must carry the studio's provenance stamp).")};
  }
  const Json* shot = member(hero, "screenshot");
  // All three billboard fields must be strings; if any one is missing this branch is skipped and
  // the code falls back to searching for a hero image.
  if (is_text(member(hero, "headline")) && is_text(member(hero, "subhead")) && is_text(shot)) {
    const std::string s = shot->get<std::string>();
    if (!util::exists_following(under(c.dir(), s)))
      return {Finding::blocking("hero.screenshot \"" + s +
                                "\" is declared but missing from the package. Add the screenshot file so the billboard "
                                "can be composed.")};
    // The screenshot exists at this point; only app and skill types are warned, other types with a
    // complete billboard pass silently.
    if (c.type_is("app") || c.type_is("skill"))
      return {Finding::warning(
          "hero uses the composed-billboard shape ({ headline, subhead, screenshot }), which is retired for new "
          "app/skill heroes: a NEW page's publish will be rejected with PICTAVO_REQUIRED. Generate the hero in Pictavo "
          "and switch to hero: { \"path\": \"docs/hero.png\" }. Existing pages republishing a grandfathered billboard "
          "are unaffected.")};
    return {};
  }
  if (find_hero_image(c.dir())) return {};
  return {Finding::blocking(
      "No hero. Generate one in Pictavo (vorn-wiki pkg install vorn/pictavo; pose, Generate, save the 2000x1250 PNG as "
      "docs/hero.png) and declare hero: { \"path\": \"docs/hero.png\" } in package.json. New app/skill heroes must be "
      "studio-generated; the server rejects anything else with PICTAVO_REQUIRED. (Republishing from an extracted "
      "tarball? The hero is a page asset excluded via files[], so it is not in the tarball -- copy it back into the "
      "source dir before publishing.)")};
}

// Runs only when both headline and subhead are strings and checks each independently, so both
// findings can appear together. Lengths are counted after Unicode trimming: "  Hi  " trims to
// "Hi", a count of 2, below the minimum of 4, so it blocks; "Tool" counts 4 and passes.
Findings group_hero_text(Context& c) {
  const Json* hero = c.field("hero");
  const Json* headline = member(hero, "headline");
  const Json* subhead = member(hero, "subhead");
  if (!is_text(headline) || !is_text(subhead)) return {};
  Findings out;
  const std::string h = headline->get<std::string>(), s = subhead->get<std::string>();
  if (util::char_count(util::trim_unicode(h)) < 4)
    out.push_back(Finding::blocking("hero.headline \"" + h +
                                    "\" is too short: the registry requires a billboard headline of at least 4 "
                                    "characters and otherwise rejects the publish with a misleading \"a hero is "
                                    "required\" error."));
  if (util::char_count(util::trim_unicode(s)) < 4)
    out.push_back(Finding::blocking("hero.subhead \"" + s +
                                    "\" is too short: the registry requires a meaningful billboard subhead (at least 4 "
                                    "characters)."));
  return out;
}

Findings group_component(Context& c) {
  if (!c.type_is("component")) return {};
  if (const Json* p = c.field("confirmed_partial_component"); p && p->is_boolean() && p->get<bool>()) return {};
  std::vector<std::string> lower;
  // Lowercasing once up front makes every suffix test case-insensitive: "Models/Part.STP" becomes
  // "models/part.stp" and satisfies ".stp".
  for (const auto& f : c.files()) lower.push_back(unicode_case::to_lower(f));
  // The suffix is tested against the whole path, so "_footprint.json" matches
  // "parts/usb_footprint.json".
  auto has = [&](std::string_view ending) {
    for (const auto& p : lower)
      if (p.size() >= ending.size() && p.compare(p.size() - ending.size(), ending.size(), ending) == 0) return true;
    return false;
  };
  Findings out;
  if (!has(".kicad_sym"))
    out.push_back(Finding::warning(
        "component has no schematic symbol (.kicad_sym): the wiki page won't show the symbol viewer."));
  if (!has(".kicad_mod"))
    out.push_back(Finding::warning(
        "component has no PCB footprint (.kicad_mod): the wiki page won't show the footprint viewer."));
  if (!has(".glb")) {
    if (has(".step") || has(".stp"))
      out.push_back(Finding::warning("component has a STEP model but no .glb: the wiki 3D viewer needs GLB. Convert "
                                     "it (e.g. via step2glb) before publishing."));
    else
      out.push_back(
          Finding::blocking("component has no 3D source (.glb or .step/.stp): components must ship a 3D model."));
  }
  if (!has(".kicad_pcb") && !has(".brd"))
    out.push_back(Finding::warning("component has no board/layout (.kicad_pcb or .brd): nobody can reproduce or re-fab "
                                   "the design from this page."));
  if (!has(".kicad_sch") && !has(".sch"))
    out.push_back(Finding::warning("component has no schematic (.kicad_sch or .sch): the design can't be reviewed or "
                                   "reused, only the symbol/footprint can."));
  if (!has("_footprint.json") && !has("_symbol.json"))
    out.push_back(Finding::warning(
        "component has no footprint/symbol metadata (<name>_footprint.json / <name>_symbol.json): per-pad wire-attach "
        "data rides this, so importers can't place it programmatically."));
  return out;
}

// Warns on the unsupported shadow/shadows keys whatever their value, on ground, animate or loop
// given as strings, and on a repeat that is not an integer from 1 to 10 inclusive. Non-component
// packages and a missing or non-object viewer_3d produce nothing.
Findings group_viewer(Context& c) {
  if (!c.type_is("component")) return {};
  const Json* viewer = member(c.field("component"), "viewer_3d");
  if (!viewer || !viewer->is_object()) return {};
  Findings out;
  for (const char* key : {"shadow", "shadows"})
    if (member(viewer, key))
      out.push_back(Finding::warning("component.viewer_3d." + std::string(key) +
                                     " is not a supported key and is ignored. The supported set is: ground, animate, "
                                     "loop, repeat."));
  for (const char* key : {"ground", "animate", "loop"})
    if (const Json* v = member(viewer, key); is_text(v))
      out.push_back(Finding::warning("component.viewer_3d." + std::string(key) + " is the string \"" +
                                     v->get<std::string>() +
                                     "\", not a boolean -- a non-empty string is truthy, so this silently does the "
                                     "opposite of \"false\". Use a real JSON boolean."));
  // A repeat of 0 or 11, a float such as 2.5, a boolean or a string all leave ok false and warn; 1
  // and 10 pass.
  if (const Json* r = member(viewer, "repeat")) {
    bool ok = false;
    if (r->is_number_unsigned())
      ok = r->get<std::uint64_t>() >= 1 && r->get<std::uint64_t>() <= 10;
    else if (r->is_number_integer())
      ok = r->get<std::int64_t>() >= 1 && r->get<std::int64_t>() <= 10;
    if (!ok)
      out.push_back(Finding::warning("component.viewer_3d.repeat must be an integer 1-10; anything else is ignored."));
  }
  return out;
}

// Collects every file whose extension is a binary, archive or installer type and returns one
// warning with the total count and the first ten paths in file order. Installer extensions are
// also gathered separately into a note naming up to five: 12 flagged files including 7 installers
// yield a count of 12, ten listed paths, and a note of 7 with five names.
Findings group_binary_in_repo(Context& c) {
  std::vector<std::string> flagged, installers;
  for (const auto& f : c.files()) {
    std::string ext = extension(f);
    if (!any_of(ext, {"exe", "dll", "so",  "dylib", "dmg", "pkg", "msi", "deb", "rpm",  "appimage", "app",
                      "zip", "tar", "tgz", "gz",    "bz2", "7z",  "rar", "bin", "node", "wasm"}))
      continue;
    flagged.push_back(f);
    if (any_of(ext, {"exe", "msi", "dmg", "pkg", "deb", "rpm", "app", "appimage"})) installers.push_back(f);
  }
  if (flagged.empty()) return {};
  std::string note;
  if (!installers.empty()) {
    std::vector<std::string> named(installers.begin(),
                                   installers.begin() +
                                       std::min<std::ptrdiff_t>(5, static_cast<std::ptrdiff_t>(installers.size())));
    note = " " + std::to_string(installers.size()) + " of these are Windows/macOS installers or platform packages (" +
           util::join(named, ", ") + ") -- those ESPECIALLY do not belong in a tarball; they are downloads.";
  }
  std::vector<std::string> listed(
      flagged.begin(), flagged.begin() + std::min<std::ptrdiff_t>(10, static_cast<std::ptrdiff_t>(flagged.size())));
  return {Finding::warning(
      "BINARY_IN_REPO: " + std::to_string(flagged.size()) +
      " binary/archive/installer file(s) are about to ship in the install tarball:\n      " +
      util::join(listed, "\n      ") +
      "\n    The tarball is only the install payload (manifest + install scripts + skills). A downloadable binary or "
      "installer -- Windows, macOS, or Linux -- is a RELEASE asset (vorn-wiki release upload <ref> <ver> <file> "
      "--platform <windows|macos|linux>), never tarball content; the repo is for source and README images." +
      note)};
}

// One warning per fact carrying a magic kind, so each detected executable gets its own release
// command. The platform flag comes from the kind text: containing "Windows" gives windows, else
// containing "macOS" gives macos, and anything else, for example "ELF", defaults to linux.
Findings group_pkg_vs_release(Context& c) {
  Findings out;
  for (const auto& f : c.facts()) {
    if (!f.magic) continue;
    const std::string& kind = *f.magic;
    const char* platform = kind.find("Windows") != std::string::npos ? "windows"
                           : kind.find("macOS") != std::string::npos ? "macos"
                                                                     : "linux";
    out.push_back(Finding::warning(
        "PKG_VS_RELEASE: " + f.path + " is a " + kind +
        " binary sitting in the install tarball. The tarball is only the install payload (manifest + install scripts + "
        "skills); every downloadable binary -- Windows/macOS/Linux -- and every installer is a RELEASE asset, not "
        "tarball content. Ship it with `vorn-wiki release upload <owner>/<slug>@<version> " +
        f.path + " --platform " + platform + "`."));
  }
  return out;
}

// Cross-checks a component's render/manifest.json sheets array against the numbered SVG images. A
// missing manifest, or one without a non-empty sheets array, produces nothing; unparsable JSON
// produces a single warning. Each manifest index without its image is reported, then extra images
// past the end.
Findings group_sheets(Context& c) {
  if (!c.type_is("component")) return {};
  auto text = read_text(c.dir() / "render" / "manifest.json");
  if (!text) return {};
  auto doc = util::try_parse_json(*text);
  if (!doc)
    return {Finding::warning(
        "SHEETS_MANIFEST_MISMATCH: render/manifest.json is not valid JSON; the schematic viewer cannot read it.")};
  const Json* sheets = member(&*doc, "sheets");
  if (!sheets || !sheets->is_array() || sheets->empty()) return {};
  Findings out;
  const std::size_t n = sheets->size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string image = sheet_name(i);
    if (util::exists_following(c.dir() / image)) continue;
    // The finding labels the entry with its string value, or "?" when the entry is not a string.
    const Json& entry = (*sheets)[i];
    out.push_back(Finding::warning("SHEETS_MANIFEST_MISMATCH: render/manifest.json sheets[" + std::to_string(i) +
                                   "] (\"" + (entry.is_string() ? entry.get<std::string>() : std::string("?")) +
                                   "\") has no matching " + image +
                                   "; the Schematics section will render a gap there."));
  }
  // The scan stops at the first gap: with n = 2 and sheet-000, sheet-002, sheet-003 and sheet-005
  // on disk, index 1 is reported missing above, then sheet-002 and sheet-003 are reported as
  // extra, and sheet-005 is never reached because sheet-004 is absent.
  for (std::size_t i = n; util::exists_following(c.dir() / sheet_name(i)); ++i) {
    std::string image = sheet_name(i);
    out.push_back(Finding::warning("SHEETS_MANIFEST_MISMATCH: " + image + " exists but sheets[] has only " +
                                   std::to_string(n) + " entries; it will not be labeled or shown."));
  }
  return out;
}

}  // namespace core::lint
