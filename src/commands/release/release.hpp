#pragma once
// The `release` verbs: a page's releases and the per-platform downloadable
// assets of a package version.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::release {

struct Create {
  std::string reference;
  std::string version;
  std::optional<std::string> title;
  std::optional<std::string> changelog;
  std::optional<std::string> binary_path;  // sent as typed; no local file is read
};
struct Upload {
  std::string reference;
  std::string version;
  std::vector<std::string> files;  // one or more
  std::optional<std::string> platform;
  std::optional<std::string> arch;
};
struct Download {
  std::string reference;
  std::string version;
  std::optional<std::string> platform;
  std::optional<std::string> arch;
  std::string out = ".";
};
struct List {
  std::string reference;
};
struct View {
  std::string reference;
  std::string version;
};
struct Assets {
  std::string reference;
  std::string version;
};
struct Notes {
  std::string reference;
  std::string version;
  std::optional<std::string> message;  // -m, --message
  std::optional<std::string> file;     // --file wins over --message
};
struct Platform {
  std::string reference;
  std::string version;
  std::string platform;
  std::string from = "any";
};
struct Verify {
  std::string reference;
  std::string version;
  std::optional<std::string> platform;
  std::optional<std::string> arch;
};
struct Edit {
  std::string reference;
  std::string version;
  std::optional<std::string> title;
  std::optional<std::string> changelog;
  std::optional<std::filesystem::path> changelog_file;  // wins over --changelog
};
struct DeleteAsset {
  std::string reference;
  std::string version;
  std::string filename;
};
struct Delete {
  std::string reference;
  std::string version;
  bool confirm = false;
  bool force = false;
};

/// The parsed arguments of this verb group; one arm per subcommand, in the
/// order of the help listing.
struct ReleaseCommand {
  std::variant<Create, Upload, Download, List, View, Assets, Notes, Platform, Verify, Edit, DeleteAsset, Delete> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<ReleaseCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending. Argument and local failures
/// throw util::Error (printed by the main body, exit 1).
void run(const client::RezoClient& client, const ReleaseCommand& cmd);

}  // namespace commands::release
