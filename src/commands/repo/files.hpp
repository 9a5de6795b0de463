#pragma once
// The file-system side of push, clone and pull, apart from the runner so
// that the path rules can be tested on their own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/rezo_client.hpp"

namespace commands::repo {

/// `repo push`: collects the files, streams them in one request, ends the
/// command (emit / emit_error); local refusals throw util::Error.
void push(const client::RezoClient& client, const std::optional<std::string>& reference, std::vector<std::string> files,
          const std::optional<std::string>& message);

/// True when a `--files` value is taken for a page reference: nothing
/// exists at that path and it is exactly two non-empty "/"-separated
/// pieces without ".".
bool looks_like_ref(const std::string& text);

/// Appends the files below `dir` (links followed, listing order, hidden
/// names, .git, node_modules and *.tgz skipped). A directory already being
/// walked further up is not entered again, so link cycles end. Never fails.
void walk_dir(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out);

/// The repository path a collected local path is uploaded under: an
/// absolute path's last component; a relative path without leading "./"
/// and with "\" turned into "/". Invalid UTF-8 is replaced.
std::string repo_path_for(const std::filesystem::path& local);

/// `repo clone` / `repo pull`: lists and downloads every file of the page
/// into `dir` over the one connection, then emits {cloned, dir, files}.
/// A failed listing throws util::Error.
void clone_into(const client::RezoClient& client, const std::string& reference, const std::string& dir,
                const std::optional<std::string>& git_ref);

}  // namespace commands::repo
