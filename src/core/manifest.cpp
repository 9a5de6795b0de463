#include "core/manifest.hpp"
#include "util/json.hpp"

#include <sys/stat.h>

#include <array>

#include "core/paths.hpp"
#include "core/unicode_case.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace core::manifest {

namespace fs = std::filesystem;

using util::is_text;
using util::member;

namespace {

std::string trim_slashes(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == '/') ++a;
  while (b > a && s[b - 1] == '/') --b;
  return s.substr(a, b - a);
}

}  // namespace

Manifest Manifest::read_from(const fs::path& dir) {
  std::string name = "package.json";
  if (!util::exists_following(dir / name)) {
    name = "page.json";
    if (!util::exists_following(dir / name))
      throw util::Error("no package.json or page.json in " + dir.string() +
                        ". Run `vorn-wiki pkg init <slug>` to scaffold one.");
  }
  std::string text = util::with_context("reading " + name, [&] { return util::inspect_file(dir / name); });
  Json doc =
      util::with_context("failed to parse " + name + " in " + dir.string(), [&] { return util::parse_json(text); });
  return Manifest{name, std::move(doc)};
}

std::optional<std::string> Manifest::str_field(const std::string& key) const {
  const Json* v = member(json, key.c_str());
  if (!is_text(v)) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::string> Manifest::slug() const {
  return str_field("slug");
}
std::optional<std::string> Manifest::version() const {
  return str_field("version");
}

void Manifest::set_str(const std::string& key, const std::string& value) {
  if (json.is_object()) json[key] = value;
}

std::string Manifest::to_json_string() const {
  return util::dump_compact(json);
}

std::vector<std::string> validate_local(const Manifest& manifest, const fs::path& dir) {
  const Json& doc = manifest.json;
  std::vector<std::string> problems;
  if (!is_text(member(doc, "slug"))) problems.push_back("slug is required");
  if (!is_text(member(doc, "version"))) problems.push_back("version is required");
  const Json* type = member(doc, "type");
  if (!is_text(type)) problems.push_back("type is required");

  const Json* description = member(doc, "description");
  if (!description) {
    problems.push_back("description is required");
  } else if (!description->is_string()) {
    problems.push_back("description must be a string");
  } else {
    std::string trimmed = util::trim_unicode(description->get<std::string>());
    if (trimmed.empty()) {
      problems.push_back("description is required (must be non-empty)");
    } else if (util::char_count(trimmed) <= 19) {
      problems.push_back("description must be at least 20 characters");
    }
    static const std::array<const char*, 5> k_placeholders = {"tbd", "wip", "todo", "placeholder", "initial commit"};
    std::string lowered = unicode_case::to_lower(trimmed);
    for (const char* p : k_placeholders)
      if (lowered == p) problems.push_back("description must be meaningful (not \"" + trimmed + "\")");
  }

  if (!member(doc, "dependencies")) problems.push_back("dependencies is required (use {} if none)");
  for (const char* key : {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"}) {
    const Json* deps = member(doc, key);
    if (!deps || !deps->is_object()) continue;
    for (const auto& [name, value] : deps->items()) {
      (void)value;
      auto slash = name.find('/');
      if (slash != std::string::npos && slash != 0 && slash != name.size() - 1) continue;
      std::string bare = trim_slashes(name);
      if (bare.empty()) bare = "<slug>";
      problems.push_back(std::string(key) + " key '" + name + "' must be owner-qualified as <owner>/" + bare +
                         " (slugs are per-owner; a bare ref is ambiguous)");
    }
  }

  if (is_text(type) && (*type == "app" || *type == "skill")) {
    auto script_is = [&](const char* name, const char* want) {
      const Json* scripts = member(doc, "scripts");
      const Json* v = scripts ? member(*scripts, name) : nullptr;
      return is_text(v) && *v == want;
    };
    if (!script_is("install", "./install.sh")) problems.push_back("scripts.install must be \"./install.sh\"");
    if (!script_is("uninstall", "./uninstall.sh")) problems.push_back("scripts.uninstall must be \"./uninstall.sh\"");
    if (!util::exists_following(dir / "install.sh")) problems.push_back("install.sh missing from project root");
    if (!util::exists_following(dir / "uninstall.sh")) problems.push_back("uninstall.sh missing from project root");
    const Json* install = member(doc, "install");
    const Json* binary = install ? member(*install, "binary_path") : nullptr;
    if (is_text(binary)) {
      std::string written = binary->get<std::string>();
      if (!written.empty() && written[0] != '/' && written[0] != '~') {
        if (!util::exists_following(dir / core::paths::without_dot_slash(written)))
          problems.push_back("install.binary_path \"" + written +
                             "\" is declared but not in the package: ship the binary (or fix the path)");
      }
    }
  }
  return problems;
}

}  // namespace core::manifest
