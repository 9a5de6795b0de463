#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::repo {

/// `repo clone REFERENCE [--dir DIR] [--ref GIT_REF]`; no dir: the slug.
struct Clone {
  std::string reference;
  std::optional<std::string> dir;
  std::optional<std::string> git_ref;
};
/// `repo pull REFERENCE [--dir DIR] [--ref GIT_REF]`.
struct Pull {
  std::string reference;
  std::string dir = ".";
  std::optional<std::string> git_ref;
};
/// `repo push [REFERENCE] --files FILES... [-m MESSAGE]` (alias `commit`).
struct Push {
  std::optional<std::string> reference;
  std::vector<std::string> files;
  std::optional<std::string> message;
};
/// `repo show REFERENCE PATH [--ref GIT_REF]`: the file's own bytes.
struct Show {
  std::string reference;
  std::string path;
  std::optional<std::string> git_ref;
};
/// `repo log REFERENCE [--limit LIMIT]`.
struct Log {
  std::string reference;
  std::optional<std::uint64_t> limit;
};
/// `repo status REFERENCE`: page detail plus pending breadcrumbs.
struct Status {
  std::string reference;
};
/// `repo contributors REFERENCE`.
struct Contributors {
  std::string reference;
};
/// `repo rm REFERENCE PATH`.
struct Rm {
  std::string reference;
  std::string path;
};
/// `repo delete REFERENCE [--confirm] [--hard]`; refused without confirm.
/// Also built by `page delete`.
struct Delete {
  std::string reference;
  bool confirm = false;
  bool hard = false;
};
/// `repo undelete REFERENCE`; also built by `page undelete`.
struct Undelete {
  std::string reference;
};
/// `repo transfer REFERENCE [--to-org ORG] [--to-user USER]`.
struct Transfer {
  std::string reference;
  std::optional<std::string> to_org;
  std::optional<std::string> to_user;
};
/// `repo reindex REFERENCE`.
struct Reindex {
  std::string reference;
};
/// `repo rename FROM TO`.
struct Rename {
  std::string from;
  std::string to;
};
/// `repo fork REFERENCE [--org ORG]`.
struct Fork {
  std::string reference;
  std::optional<std::string> org;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct RepoCommand {
  std::variant<Clone, Pull, Push, Show, Log, Status, Contributors, Rm, Delete, Undelete, Transfer, Reindex, Rename,
               Fork>
      sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<RepoCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending (an envelope, `show`'s raw
/// bytes, or a thrown util::Error for local failures).
void run(const client::RezoClient& client, const RepoCommand& cmd);

/// One file of an upload: its path in the repository and the local file
/// whose bytes are streamed as the part's content.
struct UploadFile {
  std::string repo_path;
  std::filesystem::path source;
};

/// POSTs "/api/pages/{reference}/files" as one multipart request: a text
/// field "message", then one part "files" per entry (file name = repo
/// path, no content type), bodies streamed from disk. The status is not
/// judged; a refused reference and transport failures throw.
client::Response upload_files(const client::RezoClient& client, const std::string& reference,
                              const std::vector<UploadFile>& entries, const std::string& message);

}  // namespace commands::repo
