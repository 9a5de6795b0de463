#pragma once
// The parsed arguments of every `pkg` verb: one plain record per verb,
// fields named as the arguments' identifiers, and its command word. The parser only shapes the
// command line; the runners judge every value.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace commands::pkg {

namespace install {

/// The arguments shared by `install` and `add`.
struct InstallArgs {
  static constexpr const char* word = "install";
  std::vector<std::string> refs;  // owner/slug[@spec]; empty reinstalls from .installed.json
  std::optional<std::string> org;
  bool dev = false;  // -D, --dev
  bool allow_unsigned = false;
  bool allow_sudo = false;
  bool ignore_scripts = false;
  std::optional<std::string> platform;  // any text; checked by the installer
};

}  // namespace install

namespace publish {

/// `pkg publish`. `private` and `public` are C++ keywords, hence the
/// trailing underscores.
struct PublishArgs {
  static constexpr const char* word = "publish";
  std::optional<std::string> version;  // the verb's own --version
  std::optional<std::string> org;
  std::optional<std::string> tag;
  bool skip_lint = false;
  bool allow_fork = false;
  bool allow_secret = false;
  bool private_ = false;
  bool public_ = false;
  bool yes = false;  // -y
  bool include_media = false;
};

}  // namespace publish

namespace manage {

/// `pkg dist-tag add|rm|ls`.
struct DistTagCommand {
  static constexpr const char* word = "dist-tag";
  struct Add {
    std::string reference;
    std::string tag;
  };
  struct Rm {
    std::string reference;
    std::string tag;
  };
  struct Ls {
    std::string reference;
  };
  std::variant<Add, Rm, Ls> sub;
};

}  // namespace manage

/// `pkg add`: the install arguments under a type of its own.
struct AddArgs : install::InstallArgs {
  static constexpr const char* word = "add";
};

struct UninstallArgs {
  static constexpr const char* word = "uninstall";
  std::vector<std::string> refs;
  bool force = false;
};

struct UpdateArgs {
  static constexpr const char* word = "update";
  std::vector<std::string> refs;
};

struct OutdatedArgs {
  static constexpr const char* word = "outdated";
  bool quiet = false;
};

struct ListArgs {
  static constexpr const char* word = "list";
};

struct WhyArgs {
  static constexpr const char* word = "why";
  std::string reference;
};

struct LinkArgs {
  static constexpr const char* word = "link";
  std::string reference;
  std::optional<std::string> path;  // absent: the current directory
};

struct UnlinkArgs {
  static constexpr const char* word = "unlink";
  std::string reference;
};

struct AuditArgs {
  static constexpr const char* word = "audit";
};

struct VouchArgs {
  static constexpr const char* word = "vouch";
  std::string reference;
  bool remove = false;
};

struct SecretsListArgs {
  static constexpr const char* word = "secrets-list";
  std::string reference;
};

struct CiArgs {
  static constexpr const char* word = "ci";
};

struct BootstrapArgs {
  static constexpr const char* word = "bootstrap";
  std::optional<std::string> slug;  // absent: the default bootstrap package
};

struct SearchArgs {
  static constexpr const char* word = "search";
  std::string query;
  std::optional<std::string> type_filter;  // --type
  std::optional<std::string> sort;
  std::optional<std::uint64_t> limit;
};

struct InfoArgs {
  static constexpr const char* word = "info";
  std::string reference;
};

struct ChangelogArgs {
  static constexpr const char* word = "changelog";
  std::string reference;
  std::optional<std::string> since;
  std::optional<std::uint64_t> limit;
};

struct ViewArgs {
  static constexpr const char* word = "view";
  std::string reference;
};

struct InitArgs {
  static constexpr const char* word = "init";
  std::string slug;
  std::optional<std::string> type_;  // --type
  std::optional<std::string> archetype;
  std::optional<std::string> title;
  bool force = false;
};

struct BuildArgs {
  static constexpr const char* word = "build";
  std::string reference;
  std::optional<std::string> platform;
  bool run = false;
};

struct PackArgs {
  static constexpr const char* word = "pack";
  std::optional<std::string> out;
  bool include_media = false;
};

struct LintArgs {
  static constexpr const char* word = "lint";
  bool fix = false;
};

struct VersionArgs {
  static constexpr const char* word = "version";
  std::string kind;
};

struct VerifyArgs {
  static constexpr const char* word = "verify";
  std::string reference;
};

struct DeprecateArgs {
  static constexpr const char* word = "deprecate";
  std::string reference;
  std::vector<std::string> message;  // every word after the reference, verbatim
};

struct NotesArgs {
  static constexpr const char* word = "notes";
  std::string reference;
  std::optional<std::string> message;  // -m, --message
  std::optional<std::string> file;     // --file
};

/// A word after `pkg` that names no verb: that word first, then every
/// later word unparsed.
struct ExternalArgs {
  std::vector<std::string> words;
};

/// The parsed `pkg` command: one arm per verb, in the help listing's
/// order, then the catch-all.
struct PkgCommand {
  std::variant<install::InstallArgs, AddArgs, UninstallArgs, UpdateArgs, OutdatedArgs, ListArgs, WhyArgs, LinkArgs,
               UnlinkArgs, AuditArgs, VouchArgs, SecretsListArgs, CiArgs, BootstrapArgs, SearchArgs, InfoArgs,
               ChangelogArgs, ViewArgs, InitArgs, BuildArgs, PackArgs, LintArgs, VersionArgs, publish::PublishArgs,
               VerifyArgs, manage::DistTagCommand, DeprecateArgs, NotesArgs, ExternalArgs>
      sub;
};

}  // namespace commands::pkg
