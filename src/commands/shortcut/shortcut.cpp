/*
 * Wires the `shortcut` verb's four subcommands to the registry's /api/shortcuts endpoints.
 * augment_subcommands registers claim, resolve, list and release, binding each option to a field
 * of its arm, and returns an extractor that yields the chosen arm as a ShortcutCommand. run then
 * visits that arm and sends exactly one request through req::call.
 */
#include "commands/shortcut/shortcut.hpp"

#include "cli/cli.hpp"
#include "commands/request.hpp"
#include "util/overloaded.hpp"

namespace commands::shortcut {

using req::Method;

cli::Extract<ShortcutCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<ShortcutCommand> arms(verb);
  {
    auto [app, a] = arms.add<Claim>("claim", "Claim a shortcut for a page (first claim wins)");
    cli::option(*app, "name", a.name, "The short name, e.g. `ad`")->type_name("NAME")->required();
    cli::option(*app, "target", a.target, "The page it resolves to, as <owner>/<slug>")
        ->type_name("TARGET")
        ->required();
    cli::option(*app, "--note", a.note, "Why this shortcut exists")->type_name("NOTE");
  }
  {
    auto [app, a] = arms.add<Resolve>("resolve", "Show what a shortcut resolves to");
    cli::option(*app, "name", a.name, "")->type_name("NAME")->required();
  }
  arms.add<List>("list", "List every claimed shortcut");
  {
    auto [app, a] = arms.add<Release>("release", "Release a shortcut you claimed (claimant or admin)");
    cli::option(*app, "name", a.name, "")->type_name("NAME")->required();
  }
  return arms.extract();
}

void run(const client::RezoClient& client, const ShortcutCommand& cmd) {
  std::visit(util::overloaded{
                 [&](const Claim& a) {
                   // The note goes through `opt`, so it appears in the body only when --note was
                   // given, while name and target are always set.
                   req::call(client, {Method::Post, "/api/shortcuts",
                                      req::Body().set("shortcut", a.name).set("target", a.target).opt("note", a.note)});
                 },
                 [&](const Resolve& a) {
                   // The name goes in as a path segment built by req::path, the same way release
                   // addresses it.
                   req::call(client, {Method::Get, req::path("/api/shortcuts/{}", {req::Seg{a.name}})});
                 },
                 [&](const List&) {
                   req::call(client, {Method::Get, "/api/shortcuts"});
                 },
                 [&](const Release& a) {
                   req::call(client, {Method::Delete, req::path("/api/shortcuts/{}", {req::Seg{a.name}})});
                 },
             },
             cmd.sub);
}

}  // namespace commands::shortcut
