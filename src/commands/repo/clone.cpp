#include <iostream>
#include <set>

#include "commands/repo/files.hpp"
#include "commands/request.hpp"
#include "core/paths.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace commands::repo {

namespace fs = std::filesystem;

namespace {

bool is_dir_type(const Json& entry) {
  auto it = entry.find("type");
  return it != entry.end() && it->is_string() && (*it == "dir" || *it == "directory" || *it == "tree");
}

// A folder key for the cycle guard: "a//b/./" and "a/b" are one folder.
std::string folder_key(const std::string& repo_path) {
  return util::join(core::paths::named_pieces(repo_path), "/");
}

}  // namespace

void clone_into(const client::RezoClient& client, const std::string& reference, const std::string& dir,
                const std::optional<std::string>& git_ref) {
  const std::string ref_query = req::Query().add("ref", git_ref).str();
  util::create_dirs(dir);
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec) throw util::Error(util::os_error_text(ec.value()));

  std::vector<std::string> stack{""};
  // A listing that names its own folder or an ancestor would loop forever.
  std::set<std::string> listed{""};
  std::uint64_t written = 0;
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    std::optional<std::string> path_piece;
    if (!folder.empty()) path_piece = folder;
    auto listing = req::send(client, {req::Method::Get, req::path("/api/pages/{}/files", {req::Ref{reference}}) +
                                                            req::Query().add("path", path_piece).add("ref", git_ref).str()});
    if (!req::ok(listing.status))
      throw util::Error("listing " + reference + " files returned HTTP " + std::to_string(listing.status));
    if (!listing.body.is_object()) continue;
    auto files = listing.body.find("files");
    if (files == listing.body.end() || !files->is_array()) continue;

    for (const auto& entry : *files) {
      if (!entry.is_object()) continue;
      // A present `name` that is not text is not replaced by `path`.
      const char* name_key = entry.contains("name") ? "name" : "path";
      if (!entry.contains(name_key)) continue;
      std::string name = util::string_at(entry, name_key).value_or("");
      if (name.empty()) continue;
      std::string repo_path = util::string_at(entry, "path").value_or(folder.empty() ? name : folder + "/" + name);

      if (is_dir_type(entry)) {
        if (listed.insert(folder_key(repo_path)).second) stack.push_back(std::move(repo_path));
        continue;
      }
      auto pieces = core::paths::pieces_inside(repo_path);
      const fs::path dest = pieces ? core::paths::join(dir, *pieces) : fs::path();
      // The file itself may be a link: the download replaces it, never writes through.
      if (!pieces || !core::paths::resolves_inside(root, dest.parent_path())) {
        std::cerr << "warning: skipping " << util::to_utf8_lossy(repo_path)
                  << ": the path leaves the target directory" << std::endl;
        continue;
      }
      // Folders appear only for a file that is written (a skipped one makes none).
      auto got = req::download(
          client, req::path("/api/pages/{}/files/{}", {req::Ref{reference}, req::RepoPath{repo_path}}) + ref_query, dest);
      if (!req::ok(got.status)) continue;
      ++written;
    }
  }

  hints::Hints hs;
  if (auto hint = hints::catalog::empty_repo(reference, written != 0)) hs.push_back(std::move(*hint));
  output::emit(Json{{"cloned", reference}, {"dir", dir}, {"files", written}}, std::move(hs));
}

}  // namespace commands::repo
