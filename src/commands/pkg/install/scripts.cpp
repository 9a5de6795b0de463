#include "commands/pkg/install/scripts.hpp"

#include <cstdio>
#include <unistd.h>

#include "core/paths.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace commands::pkg::install {

namespace {

void write_stderr(const std::string& bytes) {
  std::fflush(stderr);
  std::string text = util::to_utf8_lossy(bytes);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void run_script(const fs::path& script, const fs::path& cwd, bool sudo) {
  std::error_code ec;
  (void)fs::status(script, ec);
  if (ec) util::fail_os(ec.value());
  fs::permissions(script, fs::perms(0755), ec);  // bash reads it as a file anyway
  // The child starts in `cwd`: a path relative to our folder (a relative
  // prefix) would not be found from there.
  fs::path runnable = fs::absolute(script, ec);
  if (ec) util::fail_os(ec.value());
  std::vector<std::string> argv;
  if (sudo) argv.push_back("sudo");
  argv.push_back("bash");
  argv.push_back(runnable.string());
  const bool json = output::JSON_MODE.load();
  util::ProcessOptions opts = json ? util::ProcessOptions{} : util::ProcessOptions::inherit_all();
  opts.cwd = cwd;
  util::ProcessResult r = util::run_process(argv, opts);
  if (json) {
    write_stderr(r.out);
    write_stderr(r.err);
  }
  if (!r.success()) throw util::Error("script exited with " + r.status_text() + ": " + runnable.string());
}

std::optional<fs::path> contained_script_path(const fs::path& module_dir, const std::string& text) {
  auto pieces = core::paths::pieces_inside(text);
  if (!pieces) return std::nullopt;
  fs::path joined = core::paths::join(module_dir, *pieces);
  // A link to nothing on the way is no escape: the script is simply absent.
  if (core::paths::place(module_dir, joined).kind == core::paths::Place::Kind::outside) return std::nullopt;
  return joined;
}

}  // namespace commands::pkg::install
