/*
 * Builds the argument tree for the pkg verb and dispatches the parsed result. augment_subcommands
 * registers each subcommand through cli::Arms, which pairs a subcommand with an argument struct.
 * It returns an extractor that, after parsing, yields a PkgCommand variant holding either the
 * chosen arm's arguments or, when no known subcommand matched, the leftover words as ExternalArgs.
 * run visits that variant and forwards each alternative to its handler, fetching the registry
 * client only for verbs that use it. installed_specs and previous_versions are small readers over
 * the installed-state JSON object.
 */
#include "commands/pkg/pkg.hpp"
#include "cli/cli.hpp"

#include <memory>
#include <utility>

#include "commands/pkg/build.hpp"
#include "commands/pkg/dev.hpp"
#include "commands/pkg/install/install.hpp"
#include "commands/pkg/install/options.hpp"
#include "commands/pkg/install/verbs.hpp"
#include "commands/pkg/install/views.hpp"
#include "commands/pkg/lint.hpp"
#include "commands/pkg/local.hpp"
#include "commands/pkg/manage.hpp"
#include "commands/pkg/publish.hpp"
#include "commands/pkg/registry.hpp"
#include "commands/pkg/verify.hpp"
#include "output/output.hpp"
#include "util/overloaded.hpp"

namespace commands::pkg {

namespace {

// One positional name shared by every verb that takes a package reference, so help and errors
// label it the same way.
const char* const k_reference = "REFERENCE";

// `deprecate` takes every word after its reference as message words, even
// words that look like options. Only options written before the reference
// are parsed; an unknown one there is a usage error.
void deprecate_words(CLI::App& sub, DeprecateArgs& args) {
  // Shared so that every copy of the validator sees one flag; the check does its work only for the
  // first value it validates.
  auto seen = std::make_shared<bool>(false);
  CLI::App* app = &sub;
  cli::reference(sub, args.reference, k_reference)
      ->check(CLI::Validator(
          [seen, app](std::string&) -> std::string {
            if (*seen) return {};
            *seen = true;
            // By the time the reference is validated, any unrecognized option written before it
            // sits among the leftovers. Raising here makes it a usage error instead of letting it
            // pass as message text.
            if (app->remaining_size() > 0) throw CLI::ExtrasError(app->get_name(), app->remaining());
            return {};
          },
          ""));
  // Declared for the help screen only: it refuses every value, so the first
  // message word finds no positional and, through prefix_command, it and
  // every later word are kept verbatim as the subcommand's leftovers.
  sub.add_option("MESSAGE", "")
      ->type_name("MESSAGE")
      ->check(CLI::Validator([](std::string&) { return std::string("kept verbatim"); }, ""));
  // Makes CLI11 run positional validators while parsing, so a refusing validator passes the word
  // on instead of failing the parse; the MESSAGE declaration below relies on this.
  sub.validate_positionals();
  // Stops parsing at the first unmatched positional, leaving it and every later word in
  // remaining().
  sub.prefix_command();
}

}  // namespace

cli::Extract<PkgCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<PkgCommand> arms(verb);

  {
    // install and add share one option set through augment_install_args.
    auto [sub, a] = arms.add<install::InstallArgs>("Install packages with their dependencies");
    install::augment_install_args(*sub, a);
  }
  {
    auto [sub, a] = arms.add<AddArgs>("Add a package to the local manifest and install it");
    install::augment_install_args(*sub, a);
  }
  {
    auto [sub, a] = arms.add<UninstallArgs>("Remove a package (and refuse if others depend on it)");
    cli::list(*sub, "REFS", a.refs, "")->type_name("REFS");
    cli::flag(*sub, "--force", a.force, "Remove even if other installed packages depend on it");
  }
  {
    auto [sub, a] = arms.add<UpdateArgs>("Update installed packages to latest");
    cli::list(*sub, "REFS", a.refs, "")->type_name("REFS");
  }
  {
    auto [sub, a] = arms.add<OutdatedArgs>("Show installed packages with newer versions available");
    cli::flag(
        *sub, "--quiet", a.quiet,
        "Print nothing; exit non-zero when an installed package is behind the registry (for hooks/scripts: a cheap "
        "staleness probe)");
  }
  // list, audit and ci take no arguments, so their arms are added with no options.
  arms.add<ListArgs>("List installed packages");
  {
    auto [sub, a] = arms.add<WhyArgs>("Explain why a package is installed");
    cli::reference(*sub, a.reference, k_reference);
  }
  {
    auto [sub, a] = arms.add<LinkArgs>("Point a slug at a local checkout");
    cli::reference(*sub, a.reference, k_reference);
    cli::option(*sub, "--path", a.path, "Local checkout directory (default: current dir)")->type_name("PATH");
  }
  {
    auto [sub, a] = arms.add<UnlinkArgs>("Restore a linked slug (remove the local-checkout link)");
    cli::reference(*sub, a.reference, k_reference);
  }
  arms.add<AuditArgs>("Deprecation report over installed packages");
  {
    auto [sub, a] = arms.add<VouchArgs>("Signal community trust for a package (--remove to retract)");
    cli::reference(*sub, a.reference, k_reference);
    cli::flag(*sub, "--remove", a.remove, "");
  }
  {
    auto [sub, a] = arms.add<SecretsListArgs>("List a page's configured secret names (no values)");
    cli::reference(*sub, a.reference, k_reference);
  }
  arms.add<CiArgs>("Clean reinstall from the lockfile");
  {
    auto [sub, a] = arms.add<BootstrapArgs>("Install the vorn-core meta-package (or a given bootstrap slug)");
    cli::option(*sub, "SLUG", a.slug, "")->type_name("SLUG");
  }
  {
    auto [sub, a] = arms.add<SearchArgs>("Full-text search the registry");
    // QUERY is the one required positional here; --type, --sort and --limit are optional
    // refinements.
    cli::option(*sub, "QUERY", a.query, "")->type_name("QUERY")->required();
    cli::option(*sub, "--type", a.type_filter, "")->type_name("TYPE_FILTER");
    cli::option(*sub, "--sort", a.sort,
                "Order: relevance (default) | installs (30-day, desc) | recent (last updated, desc)")
        ->type_name("SORT");
    cli::number(*sub, "--limit", a.limit, "")->type_name("LIMIT");
  }
  {
    auto [sub, a] = arms.add<InfoArgs>("Package version history + dist-tags");
    cli::reference(*sub, a.reference, k_reference);
  }
  {
    auto [sub, a] = arms.add<ChangelogArgs>("Changelog feed: each version's changelog, newest-first");
    cli::reference(*sub, a.reference, k_reference);
    cli::option(*sub, "--since", a.since, "Only versions strictly newer than this semver (\"what you missed\")")
        ->type_name("SINCE");
    cli::number(*sub, "--limit", a.limit, "")->type_name("LIMIT");
  }
  {
    auto [sub, a] = arms.add<ViewArgs>("The published manifest for a version");
    cli::reference(*sub, a.reference, k_reference);
  }
  {
    auto [sub, a] = arms.add<InitArgs>("Scaffold a new page/package directory");
    cli::option(*sub, "SLUG", a.slug, "")->type_name("SLUG")->required();
    cli::option(*sub, "--type", a.type_, "Manifest type: app | skill | component | bootstrap (default: app)")
        ->type_name("TYPE");
    cli::option(*sub, "--archetype", a.archetype, "Higher-level template: page | skillpack | family")
        ->type_name("ARCHETYPE");
    cli::option(*sub, "--title", a.title, "Display title (default: humanized from the slug)")->type_name("TITLE");
    cli::flag(*sub, "--force", a.force, "Scaffold into the directory even if it already exists");
  }
  {
    auto [sub, a] = arms.add<BuildArgs>("Show the build plan / recipe for a version on this platform (build-back)");
    cli::reference(*sub, a.reference, k_reference);
    cli::option(*sub, "--platform", a.platform, "Target platform (default: this host's platform)")
        ->type_name("PLATFORM");
    cli::flag(
        *sub, "--run", a.run,
        "Fetch the source, run the recipe locally, and vouch the artifact (executes the package's build commands on "
        "your machine)");
  }
  {
    auto [sub, a] = arms.add<PackArgs>("Build a tarball locally without uploading");
    cli::option(*sub, "--out", a.out, "")->type_name("OUT");
    cli::flag(*sub, "--include-media", a.include_media,
              "Ship page-asset media (hero, screenshots/, videos) in the tarball");
  }
  {
    auto [sub, a] = arms.add<LintArgs>("Run the pre-publish linter (dry run)");
    cli::flag(
        *sub, "--fix", a.fix,
        "Auto-fix recoverable SKILL.md frontmatter (rewrite unquoted fields as `>-` block scalars, preserving the "
        "text)");
  }
  {
    auto [sub, a] = arms.add<VersionArgs>("Bump the manifest version");
    cli::option(*sub, "KIND", a.kind, "")->type_name("KIND")->required();
  }
  {
    auto [sub, a] = arms.add<publish::PublishArgs>("Publish the current directory to the registry");
    cli::option(*sub, "--version", a.version, "Override the manifest version for this publish")->type_name("VERSION");
    cli::option(*sub, "--org", a.org, "Publish under an org (owner)")->type_name("ORG");
    cli::option(*sub, "--tag", a.tag, "Apply a dist-tag (e.g. beta)")->type_name("TAG");
    cli::flag(*sub, "--skip-lint", a.skip_lint, "Downgrade lint errors to warnings (server still enforces hard rules)");
    cli::flag(*sub, "--allow-fork", a.allow_fork,
              "Allow creating a separate package under your namespace on a slug collision");
    cli::flag(*sub, "--allow-secret", a.allow_secret,
              "Publish even if the server's secret scan flags a committed value (false positive)");
    cli::flag(*sub, "--private", a.private_, "Set the page private on first publish");
    cli::flag(*sub, "--public", a.public_, "Set the page public on first publish");
    cli::flag(*sub, "-y,--yes", a.yes, "Non-interactive (accepted; this build never prompts)");
    cli::flag(*sub, "--include-media", a.include_media,
              "Ship page-asset media (hero, screenshots/, videos) in the tarball. Off by default -- those are page "
              "assets, not install payload. Use for the rare package that needs a media file at runtime");
  }
  {
    auto [sub, a] = arms.add<VerifyArgs>("Verify a published package's integrity + signature");
    cli::reference(*sub, a.reference, k_reference);
  }
  {
    // dist-tag is a nested command. Its own Arms collects add, rm and ls, and the outer arm wraps
    // whatever that inner extractor returns into a PkgCommand.
    CLI::App* sub = cli::subcommand(verb, manage::DistTagCommand::word, "Manage dist-tags");
    cli::Arms<manage::DistTagCommand> tags(*sub);
    {
      auto [s, a] = tags.add<manage::DistTagCommand::Add>("add", "Tag a version: <owner>/<slug>@<version> <tag>");
      cli::reference(*s, a.reference, k_reference);
      cli::option(*s, "TAG", a.tag, "")->type_name("TAG")->required();
    }
    {
      auto [s, a] = tags.add<manage::DistTagCommand::Rm>("rm", "Remove a tag: <owner>/<slug> <tag>");
      cli::reference(*s, a.reference, k_reference);
      cli::option(*s, "TAG", a.tag, "")->type_name("TAG")->required();
    }
    {
      auto [s, a] = tags.add<manage::DistTagCommand::Ls>("ls", "List dist-tags: <owner>/<slug>");
      cli::reference(*s, a.reference, k_reference);
    }
    auto extract = tags.extract();
    arms.add(sub, [extract] { return PkgCommand{extract()}; });
  }
  {
    CLI::App* sub =
        cli::subcommand(verb, DeprecateArgs::word, "Deprecate (or, with an empty message, un-deprecate) a version");
    // The arguments live behind a shared_ptr because the extractor below runs after parsing and
    // must read the same object the parser wrote into; the lambda's copy keeps it alive.
    auto a = std::make_shared<DeprecateArgs>();
    deprecate_words(*sub, *a);
    arms.add(sub, [sub, a] {
      // Takes the parsed reference, then fills the message from this subcommand's own leftovers,
      // where prefix_command left the words verbatim.
      DeprecateArgs out = *a;
      out.message = sub->remaining(false);
      return PkgCommand{out};
    });
  }
  {
    auto [sub, a] = arms.add<NotesArgs>("Set release notes (markdown) for a version");
    cli::reference(*sub, a.reference, k_reference);
    cli::option(*sub, "-m,--message", a.message, "")->type_name("MESSAGE");
    cli::option(*sub, "--file", a.file, "")->type_name("FILE");
  }

  // Any other word after `pkg` (and every word after it) is kept unparsed
  // for the catch-all. Set last: subcommands made earlier do not inherit it.
  verb.prefix_command();
  // Zero subcommands must be allowed so that an unknown word can fall through to the catch-all
  // instead of failing the parse.
  verb.require_subcommand(0, 1);
  CLI::App* pkg = &verb;
  verb.callback([pkg] {
    // A matched subcommand must leave nothing behind; stray words after it are reported as extras.
    if (!pkg->get_subcommands().empty()) {
      if (pkg->remaining_size() > 0) throw CLI::ExtrasError(pkg->get_name(), pkg->remaining());
      return;
    }
    auto words = pkg->remaining();
    if (words.empty()) {
      // Nothing after the verb: the parser's answer is the verb's help.
      pkg->require_subcommand(1);
      throw CLI::RequiredError::Subcommand(1);
    }
    // An unknown leading option is an error rather than a catch-all verb. For example, `pkg
    // --bogus` fails, while `pkg frobnicate --x` becomes ExternalArgs. An empty first word skips
    // this test.
    if (!words.front().empty() && words.front()[0] == '-') throw CLI::ExtrasError(pkg->get_name(), words);
  });

  auto extract = arms.extract();
  // Repeats the callback's decision after parsing. A matched subcommand yields its own arguments;
  // otherwise the leftover words become ExternalArgs, and an empty list is rejected again here.
  return [extract, pkg]() -> PkgCommand {
    if (!pkg->get_subcommands().empty()) return extract();
    auto words = pkg->remaining();
    if (words.empty()) throw CLI::RequiredError("a subcommand is required but one was not provided");
    return PkgCommand{ExternalArgs{std::move(words)}};
  };
}

namespace {

// The answer for a verb this build does not carry: "unavailable", exit 0.
void not_wired(const std::string& verb) {
  // Reports the unknown verb's name with a warning hint pointing at the pkg help screen.
  Json data = Json::object();
  data["pillar"] = "pkg";
  data["verb"] = verb;
  auto hint = hints::Hint::warn("PKG_VERB_NOT_YET_IMPLEMENTED", "`pkg " + verb + "` is not wired up in this build yet")
                  .with_action("preview the planned pkg verbs")
                  .with_cmd("vorn-wiki pkg --help");
  output::unavailable(std::move(data), {std::move(hint)});
}

}  // namespace

void run(const ClientSource& client, const PkgCommand& cmd) {
  // Each arm calls client() only when its handler talks to the registry, so uninstall, list, why,
  // link, unlink, init, pack and version run without building the client; lint receives the source
  // itself. An ExternalArgs with no words is reported with an empty verb name.
  std::visit(util::overloaded{
                 [&](const install::InstallArgs& a) { install::install(client(), a); },
                 [&](const AddArgs& a) { install::add(client(), a); },
                 [&](const UninstallArgs& a) { install::uninstall(a.refs, a.force); },
                 [&](const UpdateArgs& a) { install::update(client(), a.refs); },
                 [&](const OutdatedArgs& a) { install::outdated(client(), a.quiet); },
                 [&](const ListArgs&) { install::list(); },
                 [&](const WhyArgs& a) { install::why(a.reference); },
                 [&](const LinkArgs& a) { dev::link(a.reference, a.path); },
                 [&](const UnlinkArgs& a) { dev::unlink(a.reference); },
                 [&](const AuditArgs&) { install::audit(client()); },
                 [&](const VouchArgs& a) { manage::vouch(client(), a); },
                 [&](const SecretsListArgs& a) { registry::secrets_list(client(), a); },
                 [&](const CiArgs&) { install::ci(client()); },
                 [&](const BootstrapArgs& a) { install::bootstrap(client(), a.slug); },
                 [&](const SearchArgs& a) { registry::search(client(), a); },
                 [&](const InfoArgs& a) { registry::info(client(), a); },
                 [&](const ChangelogArgs& a) { registry::changelog(client(), a); },
                 [&](const ViewArgs& a) { registry::view(client(), a); },
                 [&](const InitArgs& a) { local::init(a); },
                 [&](const BuildArgs& a) { build::run(client(), a); },
                 [&](const PackArgs& a) { local::pack(a); },
                 [&](const LintArgs& a) { local::lint(client, a); },
                 [&](const VersionArgs& a) { local::version(a); },
                 [&](const publish::PublishArgs& a) { publish::run(client(), a); },
                 [&](const VerifyArgs& a) { publish::verify(client(), a); },
                 [&](const manage::DistTagCommand& a) { manage::dist_tag(client(), a); },
                 [&](const DeprecateArgs& a) { manage::deprecate(client(), a); },
                 [&](const NotesArgs& a) { manage::notes(client(), a); },
                 [&](const ExternalArgs& a) { not_wired(a.words.empty() ? std::string() : a.words.front()); },
             },
             cmd.sub);
}

std::vector<std::string> installed_specs(const Json& installed) {
  std::vector<std::string> out;
  if (!installed.is_object()) return out;
  for (auto it = installed.begin(); it != installed.end(); ++it)
    out.push_back(it.key() + "@" + util::string_at(it.value(), "version").value_or("0.0.0"));
  return out;
}

// From the same example only "a/b" -> "1.0.0" is kept: entries without a text version are left out
// rather than defaulted.
std::map<std::string, std::string> previous_versions(const Json& installed) {
  std::map<std::string, std::string> out;
  if (!installed.is_object()) return out;
  for (auto it = installed.begin(); it != installed.end(); ++it)
    if (auto v = util::string_at(it.value(), "version")) out[it.key()] = *v;
  return out;
}

}  // namespace commands::pkg
