#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"
#include "util/json.hpp"

namespace commands::admin {

/// `admin page-stats`: registry-wide page counts.
struct PageStats {};
/// `admin score`: adjust a page's manual score by `adjust` (finite).
struct Score {
  std::string reference;
  double adjust = 0;
  std::optional<std::string> reason;
};
/// `admin hard-delete`: refused without `confirm`.
struct HardDelete {
  std::string reference;
  bool confirm = false;
};
/// `admin crawl`: run the health crawler.
struct Crawl {};
/// `admin health`: registry health metrics.
struct Health {};
/// `admin duplicate-slugs`: cross-owner slug collisions.
struct DuplicateSlugs {};
/// `admin owners-audit`: owner attribution audit.
struct OwnersAudit {};
/// `admin materialize-repos`: a dry run unless `execute`.
struct MaterializeRepos {
  bool execute = false;
  std::optional<std::uint64_t> limit;
};
/// `admin reattribute-commits`: a dry run unless `execute`.
struct ReattributeCommits {
  bool execute = false;
  std::optional<std::uint64_t> limit;
};
/// `admin reindex`: reindex a page from its repository.
struct Reindex {
  std::string reference;
};
/// `admin lint`: a page's unresolved health issues.
struct Lint {
  std::string reference;
};
/// `admin score-list`: the scoring dashboard.
struct ScoreList {
  std::optional<std::string> sort;
  std::optional<std::string> filter;
};
/// `admin scoring`: show the weights, or set them from "key=value" entries.
struct Scoring {
  std::vector<std::string> set;
};
/// `admin feature`: at most one of the three flags; none means boost.
struct Feature {
  std::string reference;
  bool boost = false;
  bool suppress = false;
  bool clear = false;
};
/// `admin action-log`: the admin action log, optionally for one page.
struct ActionLog {
  std::optional<std::string> reference;
  std::uint64_t limit = 50;
};

/// The parsed arguments of this verb group; one arm per subcommand.
struct AdminCommand {
  std::variant<PageStats, Score, HardDelete, Crawl, Health, DuplicateSlugs, OwnersAudit, MaterializeRepos,
               ReattributeCommits, Reindex, Lint, ScoreList, Scoring, Feature, ActionLog>
      sub;
};

/// Adds the subcommands to the verb's command.
cli::Extract<AdminCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending. Local refusals (no --confirm,
/// several feature flags, a malformed weight, a reference naming no page)
/// throw util::Error before any request.
void run(const client::RezoClient& client, const AdminCommand& cmd);

/// A finite decimal number: optional sign, digits with an optional fraction
/// and exponent; one too small to represent reads as a (signed) zero.
/// Overflow, infinities, not-a-number, hex and blanks give nullopt.
std::optional<double> parse_finite(const std::string& text);

/// The "weights" object of `scoring --set`: each "name=value" split at its
/// first "="; an integer value stays an integer, else a finite decimal
/// number; a repeated name keeps its first place and takes the later value.
/// Throws util::Error on the first malformed entry.
Json parse_weights(const std::vector<std::string>& entries);

}  // namespace commands::admin
