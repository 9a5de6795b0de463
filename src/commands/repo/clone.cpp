#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <set>

#include "commands/repo/files.hpp"
#include "commands/request.hpp"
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

std::string text_or_empty(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The normal form of a folder's repository path, listed and compared in
// that form: "a//b/./", "a/b" and "a/x/../b" are one folder; nullopt
// above the root.
std::optional<std::string> folder_key(const std::string& repo_path) {
  std::vector<std::string> pieces;
  for (auto& piece : util::split(repo_path, '/')) {
    if (piece.empty() || piece == ".") continue;
    if (piece != "..") pieces.push_back(std::move(piece));
    else if (pieces.empty()) return std::nullopt;
    else pieces.pop_back();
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

bool within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

// False when an existing link among the parent folders of a file leads
// out of the target (the rest of the chain is created fresh, link-free).
bool parents_stay_inside(const fs::path& root, const std::vector<std::string>& pieces) {
  fs::path at = root;
  for (std::size_t n = 0; n + 1 < pieces.size(); ++n) {
    at /= pieces[n];
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return true;
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      fs::path real = fs::canonical(at, ec);
      if (ec) return false;
      if (!within(real, root)) return false;
      at = real;
    } else if (!S_ISDIR(st.st_mode)) {
      return true;  // creating the folder fails with the system's own text
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> safe_pieces(const std::string& repo_path) {
  if (repo_path.empty() || repo_path[0] == '/' || repo_path.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> pieces;
  for (auto& piece : util::split(repo_path, '/')) {
    if (piece == "..") return std::nullopt;
    if (piece.empty() || piece == ".") continue;
    pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

void clone_into(const client::RezoClient& client, const std::string& reference, const std::string& dir,
                const std::optional<std::string>& git_ref) {
  // A refused reference stops the clone before its folder is made.
  const std::string listing_route = req::path("/api/pages/{}/files", {req::Ref{reference}});
  const std::string ref_query = req::Query().add("ref", git_ref).str();
  util::create_dirs(dir);
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec) util::fail_os(ec.value());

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
    auto listing = req::send(client, {req::Method::Get, listing_route +
                                                            req::Query().add("path", path_piece).add("ref", git_ref).str()});
    if (!req::ok(listing.status))
      throw util::Error("listing " + reference + " files returned HTTP " + std::to_string(listing.status));
    if (!listing.body.is_object()) continue;
    auto files = listing.body.find("files");
    if (files == listing.body.end() || !files->is_array()) continue;

    for (const auto& entry : *files) {
      if (!entry.is_object()) continue;
      auto name_it = entry.find("name");
      auto path_it = entry.find("path");
      if (name_it == entry.end()) name_it = path_it;
      if (name_it == entry.end()) continue;
      std::string name = text_or_empty(*name_it);
      if (name.empty()) continue;
      std::string repo_path;
      if (path_it != entry.end() && path_it->is_string()) repo_path = path_it->get<std::string>();
      else repo_path = folder.empty() ? name : folder + "/" + name;

      if (is_dir_type(entry)) {
        // Naming the folder being listed or an ancestor would walk forever.
        auto sub = folder_key(repo_path);
        if (!sub) warn_unsafe(repo_path);
        else if (!self_or_ancestor(*sub, folder) && !listed.count(*sub)) stack.push_back(std::move(*sub));
        continue;
      }
      auto pieces = safe_pieces(repo_path);
      if (!pieces || !parents_stay_inside(root, *pieces)) {
        warn_unsafe(repo_path);
        continue;
      }
      fs::path dest = fs::path(dir);
      for (const auto& p : *pieces) dest /= p;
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
