/*
 * Implements `repo push`: it settles the page reference, expands the --files values into regular
 * files, names each by its repository path and uploads them all in one streamed multipart POST.
 * Directories are walked with opendir/readdir and stat, so links are followed. The directories on
 * the current descent are kept as device/inode pairs so that a link cycle ends. looks_like_ref,
 * walk_dir and repo_path_for are shared through files.hpp.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "commands/repo/files.hpp"
#include "commands/repo/repo.hpp"
#include "commands/request.hpp"
#include "core/paths.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace commands::repo {

namespace fs = std::filesystem;

namespace {

const char* const k_no_reference =
    "no page reference. --files is variadic, so `repo push --files a b c <owner>/<slug>` lets --files swallow the "
    "reference. Put the reference FIRST (`repo push <owner>/<slug> --files a b c`), or leave an owner/slug token "
    "last.";
const char* const k_nothing = "nothing to push (no files matched)";

// Judged on the lossy UTF-8 form of the name: ".env", ".git", "node_modules" and "pkg.tgz" are
// skipped, while "tgz" alone is kept.
bool skipped_in_walk(const std::string& name) {
  auto ends_with = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return name == ".git" || name == "node_modules" || (!name.empty() && name[0] == '.') || ends_with(".tgz");
}

// A directory's identity: the same folder reached through a link or another path compares equal.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// ancestors holds only the folders on the current descent, pushed on entry and popped on exit. A
// folder reached twice through sibling links is therefore walked twice; only a loop back to an
// ancestor is cut.
void walk(const fs::path& dir, std::vector<fs::path>& out, std::vector<DirId>& ancestors) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  struct stat self {};
  // fstat on the open handle identifies the directory actually opened, not whatever the path names
  // now.
  if (::fstat(::dirfd(d), &self) == 0)
    ancestors.push_back(DirId{self.st_dev, self.st_ino});
  else {
    ::closedir(d);
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    if (skipped_in_walk(util::to_utf8_lossy(raw))) continue;
    fs::path entry = dir / raw;
    struct stat st {};
    // stat follows links, so a link to a file is collected and a link to a folder is entered; a
    // broken link fails stat and is skipped.
    if (::stat(entry.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A link back to a folder still being walked would never end.
      bool cycle = false;
      for (const auto& a : ancestors) cycle = cycle || a == DirId{st.st_dev, st.st_ino};
      if (!cycle) walk(entry, out, ancestors);
    } else if (S_ISREG(st.st_mode)) {
      // Entries that are neither folders nor regular files, such as sockets and FIFOs, are
      // dropped.
      out.push_back(std::move(entry));
    }
  }
  ::closedir(d);
  ancestors.pop_back();
}

}  // namespace

bool looks_like_ref(const std::string& text) {
  struct stat st {};
  // Any existing path is never a reference. If nothing exists there, "owner/slug" qualifies, while
  // "docs/a.md" (a ".") and "a/b/c" (three pieces) do not.
  if (::stat(text.c_str(), &st) == 0) return false;
  auto pieces = util::split(text, '/');
  return pieces.size() == 2 && !pieces[0].empty() && !pieces[1].empty() && pieces[0].find('.') == std::string::npos &&
         pieces[1].find('.') == std::string::npos;
}

void walk_dir(const fs::path& dir, std::vector<fs::path>& out) {
  std::vector<DirId> ancestors;
  walk(dir, out, ancestors);
}

std::string repo_path_for(const fs::path& local) {
  // An absolute path keeps only its last component, so "/tmp/x/a.md" uploads as "a.md".
  if (local.is_absolute()) return util::to_utf8_lossy(local.filename().string());
  // A relative path such as "./docs\\a.md" becomes "docs/a.md".
  std::string text(core::paths::without_dot_slash(util::to_utf8_lossy(local.string())));
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

client::Response upload_files(const client::RezoClient& client, const std::string& reference,
                              const std::vector<UploadFile>& entries, const std::string& message) {
  const std::string target = req::path("/api/pages/{}/files", {req::Ref{reference}});
  // In Backslash mode a quote in a file name is sent as \" and a backslash as \\.
  req::Multipart form(req::FileNameEscape::Backslash);
  form.text("message", message);
  for (const auto& e : entries) form.file("files", e.repo_path, e.source);
  return req::send_form(client, target, form);
}

void push(const client::RezoClient& client, const std::optional<std::string>& reference, std::vector<std::string> files,
          const std::optional<std::string>& message) {
  std::string ref;
  if (reference) {
    ref = *reference;
  } else {
    // The reference is taken from the last --files value only when no reference positional was
    // given and that value looks like one.
    if (files.empty() || !looks_like_ref(files.back())) throw util::Error(k_no_reference);
    ref = std::move(files.back());
    files.pop_back();
  }
  if (files.empty()) throw util::Error(k_nothing);

  std::vector<fs::path> collected;
  for (const auto& value : files) {
    struct stat st {};
    // One missing path stops the whole push before anything is sent.
    if (::stat(value.c_str(), &st) != 0) throw util::Error("file not found: " + value);
    if (S_ISDIR(st.st_mode))
      walk_dir(value, collected);
    else
      collected.emplace_back(value);
  }
  // A folder whose entries were all skipped yields nothing, which is refused just like an empty
  // list.
  if (collected.empty()) throw util::Error(k_nothing);

  std::vector<UploadFile> entries;
  entries.reserve(collected.size());
  for (auto& path : collected) entries.push_back(UploadFile{repo_path_for(path), std::move(path)});
  // For example, three collected files without -m give the message "Update 3 file(s)".
  std::string text = message ? *message : "Update " + std::to_string(entries.size()) + " file(s)";
  auto reply = upload_files(client, ref, entries, text);
  if (!req::ok(reply.status)) output::emit_error(reply.status, std::move(reply.body));
  output::emit_after_catalog(std::move(reply.body), {}, ref);
}

}  // namespace commands::repo
