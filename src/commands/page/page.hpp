#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "commands/repo/repo.hpp"
#include "util/json.hpp"

namespace commands::page {

/// `page delete` and `page undelete` are the repository verbs themselves,
/// handed to the repository runner (it refuses a delete without --confirm).
using Delete = repo::Delete;
using Undelete = repo::Undelete;
/// `page create`. `private` is a C++ keyword, hence the underscore.
struct Create {
  std::string slug;
  std::string type_;
  std::string brief;
  std::optional<std::string> title;  // absent: humanized from the slug
  std::string version = "0.1.0";
  std::optional<std::string> org;
  bool private_ = false;
};
/// `page hero`: set (billboard, static image or --clear) or, with no setting option, show.
struct Hero {
  std::string reference;
  std::optional<std::string> headline;
  std::optional<std::string> subhead;
  std::optional<std::string> screenshot;
  std::optional<std::string> image;
  std::optional<std::string> accent;
  bool clear = false;
};
/// `page visibility`: set axes or a preset; with nothing to set, show the change log.
struct Visibility {
  std::string reference;
  std::optional<std::string> value;
  bool public_releases = false;
  bool private_releases = false;
  bool hide_source = false;
  bool show_source = false;
  std::optional<std::string> pkg;
  std::optional<std::string> preset;
};
/// `page star` (or unstar with --remove).
struct Star {
  std::string reference;
  bool remove = false;
};
/// `page stars`: the caller's starred pages.
struct Stars {};
/// `page highfive` (or take it back with --remove).
struct Highfive {
  std::string reference;
  bool remove = false;
  std::optional<std::string> note;
};
/// `page stats`.
struct Stats {
  std::string reference;
};
/// `page health`.
struct Health {
  std::string reference;
};
/// `page trending`.
struct Trending {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> type_filter;
};
/// `page render`: the no-chrome render URL of a page file, probed once.
struct Render {
  std::string reference;
  std::string path;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct PageCommand {
  std::variant<Delete, Undelete, Create, Hero, Visibility, Star, Stars, Highfive, Stats, Health, Trending, Render> sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<PageCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending.
void run(const client::RezoClient& client, const PageCommand& cmd);

/// Sets, clears or shows a page's hero.
void hero(const client::RezoClient& client, const Hero& args);

/// Pushes `path` into the page repository as the hero asset when it names
/// an existing local file, and returns the path to send; any other path is
/// returned unchanged. Throws when the file cannot be read or the push is refused.
std::string maybe_push_asset(const client::RezoClient& client, const std::string& reference, const std::string& path);

/// "screenshots/hero.<ext>": the extension of the path's file name in lower
/// case, every letter by its Unicode mapping ("png" when the name has none).
std::string hero_asset_path(const std::string& local_path);

/// Sets visibility axes (or a preset), or shows the visibility log.
void visibility(const client::RezoClient& client, const Visibility& args);

/// The visibility body the arguments ask for (empty: show the log).
/// Throws the refusal of a word outside its set or of a contradictory pair.
Json visibility_body(const Visibility& args);

/// Probes a page file's render URL and prints it.
void render(const client::RezoClient& client, const Render& args);

/// Throws unless the reference names both a non-empty owner and slug.
void require_owner_qualified(const std::string& reference);

}  // namespace commands::page

namespace commands::page {

/// `watch`: at most one of the level flags.
struct WatchArgs {
  std::string reference;
  bool all = false;
  bool ignore = false;
  bool default_level = false;
};

/// Adds REFERENCE and the three mutually exclusive level flags to the
/// `watch` command.
cli::Extract<WatchArgs> augment_watch(CLI::App& verb);

/// The level the flags ask for; none shows the current state.
std::optional<std::string> watch_level(const WatchArgs& args);

/// Shows (no level) or sets the caller's watch state of a page.
void watch(const client::RezoClient& client, const WatchArgs& args);

}  // namespace commands::page
