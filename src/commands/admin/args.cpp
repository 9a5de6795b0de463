/*
 * Registers each admin subcommand and its options on the verb's CLI11 app through cli::Arms. Each
 * add<T> binds a subcommand to one arm of AdminCommand and hands back that subcommand's app and
 * argument struct. The options then write parsed values straight into that struct's fields. The
 * function returns what arms.extract() gives.
 */
#include "cli/cli.hpp"
#include "commands/admin/admin.hpp"

namespace commands::admin {

namespace {

// A signed, finite decimal: "-50" after the option is its value, not an
// option word; "nan" and "inf" are refused rather than sent as null.
CLI::Option* adjust(CLI::App& app, double& target) {
  // The string form lets parse_finite convert the value; CLI11 runs the check below before this
  // callback, so the dereference always finds a value.
  auto* opt = app.add_option_function<std::string>(
                     "--adjust", [&target](const std::string& v) { target = *parse_finite(v); },
                     "Score delta; negative values suppress (e.g. --adjust -50)")
                  ->type_name("ADJUST")
                  ->check(CLI::Validator(
                      [](const std::string& v) {
                        // An empty string tells CLI11 the value passed; any other text is the
                        // error, e.g. "--adjust nan" gives "expected a finite number, got 'nan'".
                        return parse_finite(v) ? std::string() : "expected a finite number, got '" + v + "'";
                      },
                      "NUMBER"))
                  ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                  ->required();
  return cli::dash_value(opt);
}

template <class Args>
void maintenance(cli::Arms<AdminCommand>& arms, const std::string& name, const std::string& help) {
  // app is the new subcommand and a its argument struct; the options below write into a's fields.
  auto [app, a] = arms.add<Args>(name, help);
  cli::flag(*app, "--execute", a.execute, "");
  // Both maintenance arms get the same --execute and --limit, so each type needs just those two
  // fields.
  cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
}

}  // namespace

cli::Extract<AdminCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<AdminCommand> arms(verb);
  arms.add<PageStats>("page-stats", "Registry-wide page counts: total/public/private + per-type (admin)");
  {
    auto [app, a] = arms.add<Score>("score", "Adjust a page's manual score");
    cli::reference(*app, a.reference);
    adjust(*app, a.adjust);
    cli::option(*app, "--reason", a.reason, "")->type_name("REASON");
  }
  {
    auto [app, a] = arms.add<HardDelete>("hard-delete", "Permanently delete a page (owner/admin)");
    cli::reference(*app, a.reference);
    cli::flag(*app, "--confirm", a.confirm, "");
  }
  arms.add<Crawl>("crawl", "Run the health crawler");
  arms.add<Health>("health", "Registry health metrics");
  arms.add<DuplicateSlugs>("duplicate-slugs", "Report cross-owner slug collisions");
  arms.add<OwnersAudit>("owners-audit", "Owner attribution audit");
  maintenance<MaterializeRepos>(arms, "materialize-repos",
                                "Backfill browsable repos for tarball-only pages (dry-run unless --execute)");
  maintenance<ReattributeCommits>(arms, "reattribute-commits",
                                  "Re-attribute historical publish commits (dry-run unless --execute)");
  {
    auto [app, a] = arms.add<Reindex>("reindex", "Reindex a page from its repo");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Lint>("lint", "Show a page's unresolved health issues");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<ScoreList>("score-list", "Sortable/filterable scoring dashboard");
    cli::option(*app, "--sort", a.sort, "score (default) | adjustment | installs | stars")->type_name("SORT");
    cli::option(*app, "--filter", a.filter, "all (default) | boosted | suppressed | featured")->type_name("FILTER");
  }
  {
    auto [app, a] =
        arms.add<Scoring>("scoring", "Show the scoring weight config, or set weights with --set k=v ... (admin)");
    // Several values may follow one --set; "--set stars=3 installs=5" gives two entries.
    cli::list(*app, "--set", a.set, "Set weights, e.g. --set stars=3 installs=5 (shows the config if omitted)")
        ->type_name("KEY=VALUE");
  }
  {
    auto [app, a] = arms.add<Feature>("feature", "Boost, suppress, or clear a page's feature flag (admin)");
    cli::reference(*app, a.reference);
    cli::flag(*app, "--boost", a.boost, "");
    cli::flag(*app, "--suppress", a.suppress, "");
    cli::flag(*app, "--clear", a.clear, "");
  }
  {
    auto [app, a] = arms.add<ActionLog>("action-log", "Show the admin action log, optionally scoped to a page (admin)");
    // A name without dashes makes a positional, and nothing marks it required, so the log may be
    // asked for with no page.
    cli::option(*app, "reference", a.reference, "Filter to a target page (owner/slug)")->type_name("REFERENCE");
    // The help default is taken from ActionLog's own initializer, so the shown 50 follows any
    // change to it.
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT")->default_str(std::to_string(ActionLog{}.limit));
  }
  return arms.extract();
}

}  // namespace commands::admin
