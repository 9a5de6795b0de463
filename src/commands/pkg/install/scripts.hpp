#pragma once
// Package scripts: install/postinstall from a resolve entry, and a
// package's own uninstall.sh, run with bash (or sudo bash).
#include <filesystem>
#include <optional>
#include <string>

namespace commands::pkg::install {

namespace fs = std::filesystem;

/// Runs `script` with bash (sudo: "sudo bash <script>") in `cwd`, after
/// making it 0755; a relative `script` is made absolute first, so that it is
/// found from `cwd`. In human mode the child shares our standard input,
/// output and error. In JSON mode its input is empty and its output and
/// error streams are copied to our standard error afterwards, so that
/// standard output carries only the envelope. Throws util::Error: the OS
/// error when the script is missing or cannot start; "script exited with
/// exit status: N: <path>" or "script exited with signal: 9 (SIGKILL):
/// <path>" when it fails.
void run_script(const fs::path& script, const fs::path& cwd, bool sudo);

/// The script a package names, inside its module directory: nullopt when
/// `text` escapes or names no file by the rule of `core::paths`, or when
/// the joined path lies outside `module_dir` by `core::paths::place`. A
/// path through a link to nothing is returned: nothing exists there.
std::optional<fs::path> contained_script_path(const fs::path& module_dir, const std::string& text);

}  // namespace commands::pkg::install
