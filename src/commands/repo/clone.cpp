#include <iostream>
#include <set>

#include "commands/repo/files.hpp"
#include "commands/request.hpp"
#include "core/paths.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "output/quote.hpp"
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

// The normal form of a folder's repository path, listed and compared in
// that form: "a//b/./", "a/b" and "a/x/../b" are one folder; nullopt
// above the root.
std::optional<std::string> folder_key(const std::string& repo_path) {
  std::vector<std::string> pieces;
  for (auto& piece : util::split(repo_path, '/')) {
    if (piece.empty() || piece == ".") continue;
    if (piece != "..")
      pieces.push_back(std::move(piece));
    else if (pieces.empty())
      return std::nullopt;
    else
      pieces.pop_back();
  }
  return util::join(pieces, "/");
}

// True when `key` is the folder `of` itself or one of its ancestors (the
// root "" is an ancestor of every folder).
bool self_or_ancestor(const std::string& key, const std::string& of) {
  return key.empty() || (of.rfind(key, 0) == 0 && (of.size() == key.size() || of[key.size()] == '/'));
}

void warn_unsafe(const std::string& repo_path) {
  std::cerr << "warning: skipping " << output::quoted(repo_path) << ": the path leaves the target directory"
            << std::endl;
}

}  // namespace

void clone_into(const client::RezoClient& client, const std::string& reference, const std::string& dir,
                const std::optional<std::string>& git_ref) {
  // A refused reference stops the clone before its folder is made.
  const std::string listing_route = req::path("/api/pages/{}/files", {req::Ref{reference}});
  const std::string ref_query = req::Query().add("ref", git_ref).str();
  util::create_dirs(dir);
  // The target and each folder below it are resolved once, not per file.
  core::paths::Containment containment(dir);

  // Folders waiting to be listed, in their normal form: the last pushed is
  // listed next, and a folder is listed once, the first time it is taken.
  std::vector<std::string> stack{""};
  std::set<std::string> listed;
  std::uint64_t written = 0;
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    if (!listed.insert(folder).second) continue;
    std::optional<std::string> path_piece;
    if (!folder.empty()) path_piece = folder;
    auto listing = req::send(
        client, {req::Method::Get, listing_route + req::Query().add("path", path_piece).add("ref", git_ref).str()});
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
        // Naming the folder being listed or an ancestor would walk forever.
        auto sub = folder_key(repo_path);
        if (!sub)
          warn_unsafe(repo_path);
        else if (!self_or_ancestor(*sub, folder) && !listed.count(*sub))
          stack.push_back(std::move(*sub));
        continue;
      }
      auto pieces = core::paths::pieces_inside(repo_path);
      const fs::path dest = pieces ? core::paths::join(dir, *pieces) : fs::path();
      // The file itself may be a link: the download replaces it, never writes through.
      const auto place = pieces ? containment.place(dest.parent_path()) : core::paths::Place{};
      if (place.kind == core::paths::Place::Kind::outside) {
        warn_unsafe(repo_path);
        continue;
      }
      if (place.kind == core::paths::Place::Kind::dangling_link)
        throw util::Error("cannot write " + output::quoted(repo_path) + ": " + output::quoted(place.link.string()) +
                          " is a link whose target does not exist");
      // Folders appear only for a file that is written (a skipped one makes none).
      auto got = req::download(
          client, req::path("/api/pages/{}/files/{}", {req::Ref{reference}, req::RepoPath{repo_path}}) + ref_query,
          dest);
      if (!req::ok(got.status)) continue;
      ++written;
    }
  }

  hints::Hints hs;
  if (auto hint = hints::catalog::empty_repo(reference, written != 0)) hs.push_back(std::move(*hint));
  output::emit(Json{{"cloned", reference}, {"dir", dir}, {"files", written}}, std::move(hs));
}

}  // namespace commands::repo
