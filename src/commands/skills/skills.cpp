/*
 * Installs, removes and lists the program's skill files, each stored as <skills
 * dir>/<name>/SKILL.md. run dispatches the parsed arm, and install and remove first check the
 * names with resolve_names. install then gets each text through fetch_skill, which prefers a copy
 * found near the executable or in the working folder and otherwise downloads it from the contents
 * API, with a `gh` token when one is available. Each command ends by emitting one JSON object that
 * describes what it did.
 */
#include "commands/skills/skills.hpp"
#include "cli/cli.hpp"

#include <system_error>

#include "client/plain_http.hpp"
#include "commands/request.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/overloaded.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace commands::skills {

namespace fs = std::filesystem;

namespace {

// A reserved example name: the real code-hosting host is configured by the
// packager (VORN_REZO_SKILLS_API_BASE), never guessed here.
constexpr const char* k_default_api_base = "https://api.codehost.example";
constexpr const char* k_repo_contents = "/repos/vorn-inc/vorn-wiki-cli/contents/skills";
constexpr const char* k_dir_display = "~/.claude/skills/vorn-wiki-cli";
// How many folders find_local_skill tries going upward: the executable's own folder plus its four
// nearest ancestors.
constexpr int k_exe_levels = 5;

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // This is Linux's link to the running binary; on any error the caller goes straight to the
  // working folder.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<fs::path> working_dir() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::string api_base() {
  std::string base = util::env_text(API_BASE_ENV).value_or(k_default_api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The user's code-hosting token, borrowed from `gh` when it is installed
// and logged in; any failure just means an anonymous download.
std::optional<std::string> gh_token() {
  try {
    // Only util::Error is caught, so a launch failure reported that way gives an anonymous
    // download; a non-zero exit or output that is not UTF-8 does the same.
    util::ProcessResult r = util::run_process({"gh", "auth", "token"});
    if (r.status != 0 || !util::is_utf8(r.out)) return std::nullopt;
    return util::trim_unicode(r.out);
  } catch (const util::Error&) {
    return std::nullopt;
  }
}

void install_skills(const Install& cmd) {
  // Names are checked before any fetch or write, so an unknown name installs nothing; a later
  // fetch or write failure still leaves the earlier skills installed.
  std::vector<std::string> names = resolve_names(cmd.names);
  fs::path dir = skills_dir();
  Json installed = Json::array();
  for (const auto& name : names) {
    std::string text = fetch_skill(name);
    util::create_dirs(dir / name);
    util::write_file_atomic(dir / name / "SKILL.md", text);
    installed.push_back(name);
  }
  Json data = Json::object();
  data["installed"] = std::move(installed);
  // This is the display form of the folder, not the resolved path from skills_dir.
  data["dir"] = k_dir_display;
  output::emit(std::move(data));
}

void remove_skills(const Remove& cmd) {
  fs::path dir = skills_dir();
  // An unknown name is refused before anything is deleted, as install does.
  std::vector<std::string> names = resolve_names(cmd.names);
  Json removed = Json::array();
  for (const auto& name : names) {
    fs::path folder = dir / name;
    // A skill that is not installed is skipped and left out of the `removed` list rather than
    // treated as an error.
    if (!path_exists(folder)) continue;
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) util::fail_os(ec.value());
    removed.push_back(name);
  }
  if (path_exists(dir)) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) util::fail_os(ec.value());
    // The shared folder is removed only once it is empty, and the error code of that removal is
    // ignored.
    if (it == fs::directory_iterator()) fs::remove(dir, ec);  // best effort
  }
  Json data = Json::object();
  data["removed"] = std::move(removed);
  output::emit(std::move(data));
}

void list_skills() {
  Json skills = Json::array();
  // Every known skill is reported in SKILL_NAMES order with its installed state; a missing home
  // directory shows them all as not installed.
  for (const auto& name : SKILL_NAMES) {
    Json item = Json::object();
    item["name"] = name;
    item["installed"] = is_installed(name);
    skills.push_back(std::move(item));
  }
  Json data = Json::object();
  data["skills"] = std::move(skills);
  output::emit(std::move(data));
}

}  // namespace

cli::Extract<SkillsCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<SkillsCommand> arms(verb);
  {
    auto [sub, args] = arms.add<Install>("install", "Install skills (all, or specific names)");
    cli::list(*sub, "names", args.names, "")->type_name("NAMES");
  }
  {
    auto [sub, args] = arms.add<Remove>("remove", "Remove installed skills (all, or specific names)");
    cli::list(*sub, "names", args.names, "")->type_name("NAMES");
  }
  arms.add<List>("list", "List available + installed skills");
  return arms.extract();
}

void run(const SkillsCommand& cmd) {
  std::visit(util::overloaded{
                 [](const Install& arm) { install_skills(arm); },
                 [](const Remove& arm) { remove_skills(arm); },
                 [](const List&) { list_skills(); },
             },
             cmd.sub);
}

fs::path skills_dir() {
  auto home = util::home_dir();
  if (!home) throw util::Error("Could not determine home directory");
  return *home / ".claude" / "skills" / "vorn-wiki-cli";
}

bool is_installed(const std::string& name) {
  try {
    return path_exists(skills_dir() / name / "SKILL.md");
  } catch (const util::Error&) {
    return false;
  }
}

std::vector<std::string> resolve_names(const std::vector<std::string>& requested) {
  if (requested.empty()) return {SKILL_NAMES.begin(), SKILL_NAMES.end()};
  for (const auto& name : requested) {
    bool known = false;
    // This is a linear scan over the known names: ["publishing", "x"] passes the first entry and
    // throws for "x".
    for (const auto& s : SKILL_NAMES) known = known || s == name;
    if (!known) {
      throw util::Error("unknown skill '" + name +
                        "'. Available: " + util::join({SKILL_NAMES.begin(), SKILL_NAMES.end()}, ", "));
    }
  }
  return requested;
}

std::optional<fs::path> find_local_skill(const std::string& name) {
  const fs::path rel = fs::path("skills") / name / "SKILL.md";
  if (auto exe = executable_path()) {
    // A path with no parent returns at once, without trying the working folder.
    if (!exe->has_parent_path()) return std::nullopt;
    fs::path dir = exe->parent_path();
    // Starting from /usr/local/bin, this checks /usr/local/bin, /usr/local, /usr and /, then stops
    // at the root after four tries.
    for (int i = 0; i < k_exe_levels; ++i) {
      if (path_exists(dir / rel)) return dir / rel;
      // At the root the walk is over; the working folder is still tried,
      // so a checkout there is found wherever the binary is installed.
      if (dir == dir.root_path() || !dir.has_parent_path()) break;
      dir = dir.parent_path();
    }
  }
  auto cwd = working_dir();
  if (!cwd) return std::nullopt;
  if (path_exists(*cwd / rel)) return *cwd / rel;
  return std::nullopt;
}

std::string skill_url(const std::string& base, const std::string& name) {
  return base + k_repo_contents + "/" + name + "/SKILL.md";
}

std::string fetch_skill(const std::string& name) {
  if (auto local = find_local_skill(name)) {
    // A local copy wins outright, and a read failure carries the file's path as context instead of
    // falling back to a download.
    return util::with_context("reading " + local->string(), [&] { return util::read_text(*local); });
  }
  std::optional<std::string> token = gh_token();
  std::string url = skill_url(api_base(), name);
  // The raw media type asks the contents API for the file's text rather than a JSON description of
  // it.
  client::plain::Headers headers = {{"Accept", "application/vnd.github.raw+json"}, {"User-Agent", "vorn-wiki-cli"}};
  if (token) headers.emplace_back("Authorization", "Bearer " + *token);
  client::plain::Reply reply = client::plain::get(url, headers);
  if (!req::ok(reply.status))
    throw util::Error("failed to download skill '" + name + "': HTTP " + client::plain::status_line(reply.status));
  // Bytes that are not valid UTF-8 are converted lossily rather than rejected.
  return util::to_utf8_lossy(reply.body);
}

}  // namespace commands::skills
