/*
 * Declares the options of every `page` subcommand, and of the separate `watch` verb, binding each
 * option to a field of that command's arguments struct. cli::Arms collects the page arms into a
 * PageCommand extractor. watch keeps its fields in a shared WatchArgs that the returned lambda
 * copies out after parsing. Checks spanning several options, such as visibility's contradictory
 * pairs, are left to the runners. The exception is watch's level flags, which are made mutually
 * exclusive here.
 */
#include "cli/cli.hpp"
#include "commands/page/page.hpp"
#include "config/config.hpp"

#include <memory>

namespace commands::page {

namespace {

// The public web host, as the default registry URL names it.
std::string web_host() {
  std::string url = config::DEFAULT_REGISTRY_URL;
  auto scheme = url.find("://");
  return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

}  // namespace

cli::Extract<PageCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<PageCommand> arms(verb);
  {
    auto [app, a] = arms.add<Delete>("delete", "Delete a page (soft by default; alias of `repo delete`)");
    cli::reference(*app, a.reference);
    cli::flag(*app, "--confirm", a.confirm, "");
    // Both delete flags are only recorded here. Nothing in this function ties --hard to --confirm.
    cli::flag(*app, "--hard", a.hard, "Permanently delete (unrecoverable), requires --confirm");
  }
  {
    auto [app, a] = arms.add<Undelete>("undelete", "Restore a soft-deleted page (alias of `repo undelete`)");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Create>("create", "Create a page (no package/tarball)");
    cli::option(*app, "slug", a.slug, "")->type_name("SLUG")->required();
    cli::option(*app, "--type", a.type_, "Page type: app | skill | component | bootstrap")
        ->type_name("TYPE")
        ->required();
    cli::option(*app, "--brief", a.brief, "One-line summary shown in listings and search")
        ->type_name("BRIEF")
        ->required();
    cli::option(*app, "--title", a.title, "Display title (default: humanized from the slug)")->type_name("TITLE");
    // capture_default_str makes help show the struct's preset version, 0.1.0, as the default.
    cli::option(*app, "--version", a.version, "")->type_name("VERSION")->capture_default_str();
    cli::option(*app, "--org", a.org, "Create under an org, by HANDLE (e.g. \"vorn\"), not display name")
        ->type_name("ORG");
    cli::flag(*app, "--private", a.private_, "Create the page private");
  }
  {
    auto [app, a] =
        arms.add<Hero>("hero", "Set the hero (billboard or static, or --clear); with no flags, show its status");
    cli::reference(*app, a.reference);
    // No hero option is required. Which ones are present decides whether hero() clears, sets a
    // billboard, sets an image or shows the current state.
    cli::option(*app, "--headline", a.headline, "")->type_name("HEADLINE");
    cli::option(*app, "--subhead", a.subhead, "")->type_name("SUBHEAD");
    cli::option(*app, "--screenshot", a.screenshot, "")->type_name("SCREENSHOT");
    cli::option(*app, "--image", a.image, "")->type_name("IMAGE");
    cli::option(*app, "--accent", a.accent, "")->type_name("ACCENT");
    cli::flag(*app, "--clear", a.clear, "");
  }
  {
    auto [app, a] =
        arms.add<Visibility>("visibility", "Show or set visibility (source / releases axes, or a --preset)");
    cli::reference(*app, a.reference);
    // value stays optional. With no value, axis flag, --pkg or --preset, the runner reads the
    // visibility log instead of setting anything.
    cli::option(*app, "value", a.value, "public | private (the page itself)")->type_name("VALUE");
    cli::flag(*app, "--public-releases", a.public_releases, "");
    cli::flag(*app, "--private-releases", a.private_releases, "");
    cli::flag(*app, "--hide-source", a.hide_source, "");
    cli::flag(*app, "--show-source", a.show_source, "");
    cli::option(*app, "--pkg", a.pkg, "installable-package visibility: public | private")->type_name("PKG");
    cli::option(*app, "--preset", a.preset, "open | licensed | preview | private")->type_name("PRESET");
  }
  {
    auto [app, a] = arms.add<Star>("star", "Star (or --remove unstar) a page");
    cli::reference(*app, a.reference);
    cli::flag(*app, "--remove", a.remove, "");
  }
  // stars takes no arguments, so the returned app and arm are not kept. Its help embeds the host
  // derived from the default registry URL.
  arms.add<Stars>("stars", "List the pages you've starred (web: " + web_host() + "/users/<handle>/stars)");
  {
    auto [app, a] = arms.add<Highfive>("highfive", "High-five (or --remove) a page");
    cli::reference(*app, a.reference);
    cli::flag(*app, "--remove", a.remove, "");
    cli::option(*app, "--note", a.note, "")->type_name("NOTE");
  }
  {
    auto [app, a] = arms.add<Stats>("stats", "Page info, popularity, metadata");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Health>("health", "Unresolved health issues for a page");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Trending>("trending", "Trending pages (server endpoint pending)");
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
    cli::option(*app, "--type", a.type_filter, "")->type_name("TYPE_FILTER");
  }
  {
    auto [app, a] =
        arms.add<Render>("render", "Get the no-chrome public render URL for a page file (e.g. privacy.html)");
    cli::reference(*app, a.reference);
    cli::option(*app, "path", a.path, "File to render, e.g. privacy.html")->type_name("PATH")->required();
  }
  return arms.extract();
}

cli::Extract<WatchArgs> augment_watch(CLI::App& verb) {
  // The options write into WatchArgs during parsing, after this function has returned. The
  // shared_ptr captured by the lambda keeps those fields alive until extraction.
  auto w = std::make_shared<WatchArgs>();
  cli::option(verb, "REFERENCE", w->reference, "")->type_name("")->required();
  auto* all = cli::flag(verb, "--all", w->all, "Watch everything (issues, comments, closes)");
  auto* ign = cli::flag(verb, "--ignore", w->ignore, "Never notify for this page");
  auto* def = cli::flag(verb, "--default", w->default_level,
                        "Reset to the default level (participating: @mentions + threads you're in)");
  // These three calls name each of the three flag pairs, so at most one level flag reaches
  // watch_level.
  all->excludes(ign)->excludes(def);
  ign->excludes(def);
  return [w] { return *w; };
}

}  // namespace commands::page
