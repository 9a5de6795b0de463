#include "core/lint/text_helpers.hpp"

#include <dirent.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/unicode_case.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace core::lint {

namespace fs = std::filesystem;

namespace {

bool exists_nofollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The visibility text: `key` at the top level, else under `page` when the top
// level lacks the key; only a string counts.
std::optional<std::string> visibility_value(const Json& record, const char* key) {
  if (util::member(record, key)) return util::string_at(record, key);
  return util::string_at(util::member(record, "page"), key);
}

}  // namespace

std::optional<std::vector<std::string>> list_names(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> out;
  while (struct dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

std::string humanize_token(std::string_view token) {
  static const std::pair<const char*, const char*> k_words[] = {
      {"ui", "UI"},   {"ai", "AI"},     {"3d", "3D"},       {"io", "IO"},   {"usb", "USB"},
      {"eda", "EDA"}, {"pcb", "PCB"},   {"lbr", "Library"}, {"cli", "CLI"}, {"api", "API"},
      {"hmi", "HMI"}, {"vorn", "Vorn"}, {"kicad", "KiCad"}};
  std::string lower = unicode_case::to_lower(token);
  for (const auto& [from, to] : k_words)
    if (lower == from) return to;
  return unicode_case::upper_first(lower);
}

std::string humanize_title(std::string_view slug) {
  std::vector<std::string> words;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) words.push_back(humanize_token(piece));
    piece.clear();
  };
  for (char c : slug) {
    if (c == '-' || c == '_' || c == ' ')
      flush();
    else
      piece += c;
  }
  flush();
  return util::join(words, " ");
}

LicenseTag license_tag(const manifest::Manifest& manifest) {
  const Json& doc = manifest.json;
  if (!doc.is_object() || !doc.contains("tags") || !doc["tags"].is_array()) return LicenseTag::None;
  bool open = false, closed = false;
  for (const auto& tag : doc["tags"]) {
    if (!tag.is_string()) continue;
    std::string t = unicode_case::to_lower(util::trim_unicode(tag.get<std::string>()));
    if (t == "proprietary" || t == "closedsource" || t == "closed-source") closed = true;
    if (t == "oss" || t == "opensource" || t == "open-source") open = true;
  }
  return closed ? LicenseTag::Closed : open ? LicenseTag::Open : LicenseTag::None;
}

Findings license_visibility_finding(const manifest::Manifest& manifest, const Json& page) {
  LicenseTag tag = license_tag(manifest);
  if (tag == LicenseTag::None) return {};
  auto visibility = visibility_value(page, "source_visibility");
  if (!visibility) visibility = visibility_value(page, "visibility");
  bool is_public = visibility && *visibility == "public";
  if (tag == LicenseTag::Closed && is_public)
    return {Finding::warning(
        "LICENSE_VISIBILITY_MISMATCH: tagged \"closed-source\" but the source axis is PUBLIC (the repo is "
        "world-browsable). Make the source private: `vorn-wiki page visibility <ref> --hide-source`.")};
  if (tag == LicenseTag::Open && !is_public)
    return {Finding::warning(
        "LICENSE_VISIBILITY_MISMATCH: tagged \"open-source\" but the source axis is private. Publish the source so "
        "it matches the tag: `vorn-wiki page visibility <ref> --show-source`.")};
  return {};
}

std::optional<std::string> find_hero_image(const fs::path& dir) {
  static const RE2 image(R"((?i)\.(png|jpe?g|webp)$)");
  for (const char* folder : {"docs", "screenshots", ""}) {
    fs::path where = *folder ? dir / folder : dir;
    for (const auto& raw : list_names(where).value_or(std::vector<std::string>())) {
      std::string lower = unicode_case::to_lower(util::to_utf8_lossy(raw));
      if (lower.find("hero") == std::string::npos || !RE2::PartialMatch(lower, image)) continue;
      return *folder ? std::string(folder) + "/" + lower : lower;
    }
  }
  return std::nullopt;
}

std::vector<fs::path> skill_md_files(const fs::path& dir) {
  std::vector<fs::path> out;
  if (exists_nofollow(dir / "SKILL.md")) out.push_back(dir / "SKILL.md");
  std::vector<std::string> names;
  for (const auto& name : list_names(dir / "skills").value_or(std::vector<std::string>())) {
    struct stat st {};
    fs::path sub = dir / "skills" / name;
    if (::stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && exists_nofollow(sub / "SKILL.md"))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) out.push_back(dir / "skills" / name / "SKILL.md");
  return out;
}

}  // namespace core::lint
