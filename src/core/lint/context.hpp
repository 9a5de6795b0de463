#pragma once
// What the pre-publish check groups share within one run: the package
// directory and manifest, the file set (collected once), the root listing,
// the root texts and one streamed pass over the file set's contents.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/lint/finding.hpp"
#include "core/manifest.hpp"
#include "util/json.hpp"

namespace core::lint {

/// What the single content pass learned about one file of the file set.
struct FileFacts {
  std::size_t index;                 // position in Context::files()
  std::string path;                  // relative, as collected
  std::vector<std::size_t> secrets;  // indices into secret_patterns() of the content hits, ascending
  std::optional<std::string> magic;  // executable kind text ("Linux ELF"...)
  std::vector<std::string> imports;  // module texts in collection order (sources only)
};

class Context {
public:
  Context(std::filesystem::path dir, const manifest::Manifest& manifest);

  const std::filesystem::path& dir() const { return dir_; }
  const manifest::Manifest& manifest() const { return manifest_; }
  /// The top-level member `key`, or nullptr (also when the document is not an object).
  const Json* field(const char* key) const;
  /// `type` when it is a string.
  const std::optional<std::string>& type() const { return type_; }
  bool type_is(std::string_view t) const { return type_ && *type_ == t; }

  /// The relative paths of the package's files, collected on first use.
  const std::vector<std::string>& files();
  /// The names (lossy UTF-8) of the directory's own entries in listing
  /// order; absent when it cannot be listed.
  const std::optional<std::vector<std::string>>& listing();
  /// `name` in the directory read whole; absent when missing, unreadable
  /// or not UTF-8. Read at most once.
  const std::optional<std::string>& root_text(const std::string& name);
  /// One pass over the file set: each file opened once, read whole only
  /// when it is a regular file of at most 1 MiB. Only files with a finding
  /// or an import are kept, in file-set order.
  const std::vector<FileFacts>& facts();

private:
  std::filesystem::path dir_;
  const manifest::Manifest& manifest_;
  std::optional<std::string> type_;
  std::optional<std::vector<std::string>> files_;
  bool listed_ = false;
  std::optional<std::vector<std::string>> listing_;
  std::map<std::string, std::optional<std::string>> texts_;
  std::optional<std::vector<FileFacts>> facts_;
};

/// `dir` joined with a manifest-supplied relative path, kept below `dir`
/// even when the path is written absolute.
std::filesystem::path under(const std::filesystem::path& dir, const std::string& rel);

/// A file read whole as UTF-8 text (an inspection: a FIFO, a device or an
/// endless file is never read); absent when missing, unreadable or not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path);

/// The check groups, in the lint's order.
Findings group_readme(Context& c);             // 1
Findings group_files_entries(Context& c);      // 2
Findings group_skill_frontmatter(Context& c);  // 3
Findings group_skill_version(Context& c);      // 4
Findings group_secrets(Context& c);            // 5
Findings group_install_script(Context& c);     // 6
Findings group_prompt_injection(Context& c);   // 7
Findings group_tags(Context& c);               // 8
Findings group_hero_presence(Context& c);      // 9
Findings group_readme_images(Context& c);      // 10
Findings group_readme_video(Context& c);       // 11
Findings group_hero_text(Context& c);          // 12
Findings group_component(Context& c);          // 13
Findings group_viewer(Context& c);             // 14
Findings group_hero_in_readme(Context& c);     // 15
Findings group_binary_in_repo(Context& c);     // 16
Findings group_pkg_vs_release(Context& c);     // 17
Findings group_title_is_slug(Context& c);      // 18
Findings group_readme_shadowed(Context& c);    // 19
Findings group_deps_undeclared(Context& c);    // 20
Findings group_license_file(Context& c);       // 21
Findings group_ui_linter(Context& c);          // 22
Findings group_discovery(Context& c);          // 23
Findings group_skill_placement(Context& c);    // 24
Findings group_executability(Context& c);      // 25
Findings group_hero_not_in_files(Context& c);  // 26
Findings group_sheets(Context& c);             // 27

/// The module texts a source file imports, in the order the scan collects
/// them; nothing for files that are neither Python nor JavaScript family.
std::vector<std::string> import_modules(const std::string& rel_path, const std::string& text);

}  // namespace core::lint
