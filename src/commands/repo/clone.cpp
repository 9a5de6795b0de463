#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <set>

#include "commands/repo/files.hpp"
#include "commands/request.hpp"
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

std::string text_or_empty(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// A folder key for the cycle guard: "a//b/./" and "a/b" are one folder.
std::string folder_key(const std::string& repo_path) {
  std::string key;
  for (const auto& piece : util::split(repo_path, '/')) {
    if (piece.empty() || piece == ".") continue;
    if (!key.empty()) key += '/';
    key += piece;
  }
  return key;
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
  const std::string ref_query = req::Query().add("ref", git_ref).str();
  util::create_dirs(dir);
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec) util::fail_os(ec.value());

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
        if (listed.insert(folder_key(repo_path)).second) stack.push_back(std::move(repo_path));
        continue;
      }
      auto pieces = safe_pieces(repo_path);
      if (!pieces || !parents_stay_inside(root, *pieces)) {
        std::cerr << "warning: skipping " << util::to_utf8_lossy(repo_path)
                  << ": the path leaves the target directory" << std::endl;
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
