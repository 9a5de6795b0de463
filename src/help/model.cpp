/*
 * Static help tables: one constexpr array of subcommand rows per pillar, found by pillar word
 * through k_pillar_verbs and joined at call time with the top-level verb texts from
 * commands::verb_texts(). pillars() and meta() each take the verb texts of one display group,
 * order them by their shown.at slot and build Pillar values. pillars() attaches each pillar's
 * subcommand rows by name, while meta() gives its verbs an availability taken from the pending
 * flag. Every call rebuilds its vectors from these tables.
 */
#include "help/model.hpp"

#include <cstddef>
#include <span>

namespace help::model {
namespace {

// A short alias so each row stays on one line; every subcommand row in these tables is live.
constexpr Availability L = Availability::live;
// Marks a row with no analog command in another tool; the value is k_no_analog.
constexpr std::string_view NA = k_no_analog;

// Fields in order: word, one-line summary, analog, availability. Row order is display order,
// because subcommands_of copies the rows as they stand.
constexpr Verb k_repo[] = {
    {"clone", "clone a page's repo locally", "git clone", L},
    {"commit", "commit staged file changes", "git commit", L},
    {"push", "push committed files to the page", "git push", L},
    {"pull", "pull the latest page files", "git pull", L},
    {"show", "print a file at a ref", "git show", L},
    {"log", "commit history", "git log", L},
    {"status", "working state of a page repo", "git status", L},
    {"rename", "rename a page slug", "gh repo rename", L},
    {"rm", "remove a file from the repo", "git rm", L},
    {"delete", "soft-delete a page (--hard +confirm)", "gh repo delete", L},
    {"undelete", "restore a soft-deleted page", NA, L},
    {"contributors", "list contributors", "git shortlog -s", L},
    {"transfer", "transfer a page to an org/user", "gh repo transfer", L},
    {"reindex", "rebuild the page index (admin)", NA, L},
    {"fork", "fork a page under your own owner", "gh repo fork", L},
};

// Words such as list, view and notes also appear in other pillars; lookups are always scoped to a
// pillar, so repeats across arrays do not collide.
constexpr Verb k_pkg[] = {
    {"install", "install packages with dependencies", "npm install", L},
    {"add", "add a package to the local manifest", "cargo add", L},
    {"uninstall", "remove a package and prune orphans", "npm uninstall", L},
    {"update", "update installed packages", "npm update", L},
    {"outdated", "show packages with newer versions", "npm outdated", L},
    {"list", "list installed packages", "npm ls", L},
    {"why", "explain why a package is installed", "npm explain", L},
    {"link", "point a slug at a local checkout", "npm link", L},
    {"unlink", "restore a linked slug", "npm unlink", L},
    {"publish", "publish the current dir to the registry", "npm publish", L},
    {"init", "scaffold a new page/package directory", "npm init", L},
    {"build", "show the build plan/recipe for a version", NA, L},
    {"pack", "build a tarball without uploading", "npm pack", L},
    {"lint", "run the pre-publish linter", "npm run lint", L},
    {"version", "bump the manifest version", "npm version", L},
    {"dist-tag", "manage dist-tags", "npm dist-tag", L},
    {"deprecate", "deprecate a version", "npm deprecate", L},
    {"notes", "set release notes for a version", NA, L},
    {"audit", "deprecation report for installs", "npm audit", L},
    {"ci", "clean reinstall from the lockfile", "npm ci", L},
    {"bootstrap", "install the vorn-core meta-package", NA, L},
    {"vouch", "signal community trust for a package", NA, L},
    {"verify", "verify an install's integrity + signature", NA, L},
    {"info", "package metadata", "npm info", L},
    {"changelog", "per-version changelog feed (--since = what you missed)", NA, L},
    {"view", "full metadata for a version", "npm view", L},
    {"search", "full-text search the registry", "npm search", L},
    {"secrets-list", "list a package's configured secrets", NA, L},
};

// verify and notes repeat pkg's words here with summaries of their own.
constexpr Verb k_release[] = {
    {"create", "create a release for a page", "gh release create", L},
    {"upload", "upload a per-platform asset", "gh release upload", L},
    {"download", "download a release asset", "gh release download", L},
    {"list", "list releases", "gh release list", L},
    {"assets", "list a version's downloadable assets", NA, L},
    {"view", "view a release", "gh release view", L},
    {"notes", "set release notes", "gh release edit --notes", L},
    {"edit", "edit a release's title/changelog", "gh release edit", L},
    {"platform", "re-tag an asset's platform", NA, L},
    {"verify", "verify an asset's integrity", NA, L},
    {"delete-asset", "delete a single release asset", "gh release delete-asset", L},
    {"delete", "delete a whole release (--confirm)", "gh release delete", L},
};

// An analog may carry flags; it is copied into the Verb as written.
constexpr Verb k_issue[] = {
    {"create", "open an issue", "gh issue create", L},
    {"list", "list issues", "gh issue list", L},
    {"view", "view an issue + replies", "gh issue view", L},
    {"comment", "reply to an issue", "gh issue comment", L},
    {"edit-comment", "edit one of an issue's replies", "gh issue comment --edit-last", L},
    {"delete-comment", "delete a reply, leaving a tombstone", "gh issue comment --delete-last", L},
    {"answer", "mark a reply as the answer", NA, L},
    {"triage", "pin/lock/status/labels", "gh issue edit --add-label", L},
    {"close", "close an issue (status=closed)", "gh issue close", L},
    {"reopen", "reopen a closed issue", "gh issue reopen", L},
    {"subscribe", "subscribe to an issue (--default to reset)", "gh issue subscribe", L},
    {"mute", "mute an issue's notifications", NA, L},
    {"react", "high-five an issue", NA, L},
    {"edit", "edit an issue body", "gh issue edit", L},
    {"delete", "delete a whole issue (--confirm)", "gh issue delete", L},
};

// revert has no analog, so its row carries NA.
constexpr Verb k_pr[] = {
    {"create", "propose changes", "gh pr create", L},
    {"list", "list pull requests", "gh pr list", L},
    {"view", "view a pull request", "gh pr view", L},
    {"comment", "comment on a pull request", "gh pr comment", L},
    {"merge", "merge a pull request", "gh pr merge", L},
    {"close", "close a pull request", "gh pr close", L},
    {"diff", "show a pull request diff", "gh pr diff", L},
    {"review", "approve / request-changes", "gh pr review", L},
    {"revert", "revert a merged pull request", NA, L},
    {"ready", "mark a draft ready", "gh pr ready", L},
    {"reopen", "reopen a closed pull request", "gh pr reopen", L},
};

// delete and undelete repeat repo's words, with this pillar's own summary for delete.
constexpr Verb k_page[] = {
    {"delete", "delete a page (soft; --hard +confirm)", "gh repo delete", L},
    {"undelete", "restore a soft-deleted page", NA, L},
    {"create", "create a page (no package)", "gh repo create", L},
    {"hero", "set the hero (or, with no flags, show its status)", NA, L},
    {"visibility", "set source/releases visibility", NA, L},
    {"star", "star or unstar a page", "gh repo star", L},
    {"stars", "list the pages you've starred", NA, L},
    {"highfive", "high-five (react to) a page", NA, L},
    {"stats", "page info, popularity, metadata", NA, L},
    {"health", "unresolved health issues", NA, L},
    {"trending", "trending pages by composite score", NA, L},
    {"render", "no-chrome render URL for a page file", NA, L},
};

// From here to the last table, every row has NA as its analog.
constexpr Verb k_discover[] = {
    {"search", "full-text search", NA, L},
    {"list", "list a section, no query needed", NA, L},
    {"popular", "most popular pages", NA, L},
    {"stale", "stale pages (admin)", NA, L},
    {"find", "match against discovery triggers", NA, L},
    {"preview", "what would surface for a query, and why", NA, L},
    {"triggers", "show/manage a page's discovery triggers", NA, L},
};

constexpr Verb k_shortcut[] = {
    {"claim", "claim a shortcut for a page (first claim wins)", NA, L},
    {"resolve", "show what a shortcut resolves to", NA, L},
    {"list", "list every claimed shortcut", NA, L},
    {"release", "release a shortcut you claimed", NA, L},
};

// reindex and lint also appear in repo and pkg; here they are admin subcommands.
constexpr Verb k_admin[] = {
    {"page-stats", "registry-wide page counts (admin)", NA, L},
    {"score", "adjust a page's manual score", NA, L},
    {"hard-delete", "permanently delete a page", NA, L},
    {"crawl", "run the health crawler", NA, L},
    {"health", "registry health metrics", NA, L},
    {"duplicate-slugs", "report cross-owner slug collisions", NA, L},
    {"materialize-repos", "backfill browsable repos", NA, L},
    {"owners-audit", "owner attribution audit", NA, L},
    {"reattribute-commits", "re-attribute publish commits", NA, L},
    {"reindex", "reindex a page", NA, L},
    {"lint", "lint a page for conformance", NA, L},
    {"score-list", "sortable/filterable scoring dashboard", NA, L},
    {"scoring", "show or set the scoring weight config", NA, L},
    {"feature", "boost/suppress/clear a page's feature flag", NA, L},
    {"action-log", "admin action log, optionally scoped to a page", NA, L},
};

// Rows appear in this order on the breadcrumb help screen.
constexpr Verb k_breadcrumb[] = {
    {"list", "list approved breadcrumbs on a page", NA, L},
    {"post", "drop a breadcrumb (pending until approved)", NA, L},
    {"approve", "approve a pending breadcrumb (owner/admin)", NA, L},
    {"reject", "reject a pending breadcrumb (owner/admin)", NA, L},
    {"follow", "follow a breadcrumb to boost its rank", NA, L},
    {"pin", "pin a breadcrumb to the top (owner)", NA, L},
};

// Four rows, so the family screen lists four subcommands.
constexpr Verb k_family[] = {
    {"show", "show a family's anchor and children", NA, L},
    {"add-child", "add a child page to the family", NA, L},
    {"remove-child", "remove a child page from the family", NA, L},
    {"anchor", "set the family anchor (an existing child)", NA, L},
};

// The subcommand lines of each pillar, by the pillar's word.
struct PillarVerbs {
  // Must equal the verb text's name exactly, or subcommands_of finds no rows for that pillar.
  std::string_view pillar;
  // A view of the static array; nothing is copied until subcommands_of builds its vector.
  std::span<const Verb> verbs;
};

// Order here does not affect display, which follows shown.at. A pillar shown in the verb texts but
// missing here gets an empty subcommand list, not an error.
constexpr PillarVerbs k_pillar_verbs[] = {
    {"repo", k_repo},
    {"pkg", k_pkg},
    {"release", k_release},
    {"issue", k_issue},
    {"pr", k_pr},
    {"page", k_page},
    {"discover", k_discover},
    {"shortcut", k_shortcut},
    {"admin", k_admin},
    {"breadcrumb", k_breadcrumb},
    {"family", k_family},
};

// Linear scan that returns the first matching pillar's rows as a new vector, or an empty one when
// no pillar matches.
std::vector<Verb> subcommands_of(std::string_view pillar) {
  for (const auto& p : k_pillar_verbs)
    if (p.pillar == pillar) return {p.verbs.begin(), p.verbs.end()};
  return {};
}

// The top-level verbs shown in `group`, each at its own place.
std::vector<const commands::VerbText*> shown_in(commands::Shown group) {
  // Gathered in verb_texts() order, then reordered by slot below.
  std::vector<const commands::VerbText*> out;
  for (const auto& t : commands::verb_texts())
    if (t.shown.group == group) out.push_back(&t);
  // One slot per matching verb, so a group's shown.at values must run exactly from 0 to n-1.
  // Example: three pillars with at 0, 2, 1 come out first, third, second; an at of 3 would make
  // at() throw std::out_of_range.
  std::vector<const commands::VerbText*> placed(out.size());
  for (const auto* t : out) placed.at(static_cast<std::size_t>(t->shown.at)) = t;
  return placed;
}

}  // namespace

// The name, summary and analog come from the verb text; the subcommands come from the tables
// above, looked up by that name.
std::vector<Pillar> pillars() {
  std::vector<Pillar> out;
  for (const auto* t : shown_in(commands::Shown::pillar))
    out.push_back(Pillar{t->name, t->shown.summary, t->shown.analog, subcommands_of(t->name)});
  return out;
}

Pillar meta() {
  // A pseudo-pillar named "meta" with the fixed analog "gh"; its verb list starts empty and is
  // filled below.
  Pillar out{"meta", "cross-cutting verbs", "gh", {}};
  // Only these verbs can be pending; every pillar subcommand row above is live.
  for (const auto* t : shown_in(commands::Shown::meta))
    out.verbs.push_back(Verb{t->name, t->shown.summary, t->shown.analog,
                             t->shown.pending ? Availability::pending : Availability::live});
  return out;
}

}  // namespace help::model
