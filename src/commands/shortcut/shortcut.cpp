#include "commands/shortcut/shortcut.hpp"

namespace commands::shortcut {

namespace {

constexpr const char* k_path = "/api/shortcuts";

std::string named(const std::string& name) { return std::string(k_path) + "/" + common::path_segment(name); }

}  // namespace

cli::Extract<ShortcutCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<ShortcutCommand> arms(verb);
  {
    auto [app, a] = arms.add<Claim>("claim", "Claim a shortcut for a page (first claim wins)");
    cli::option(*app, "name", a.name, "The short name, e.g. `ad`")->type_name("NAME")->required();
    cli::option(*app, "target", a.target, "The page it resolves to, as <owner>/<slug>")->type_name("TARGET")->required();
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
  client::Response r = std::visit(
      [&](const auto& a) -> client::Response {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Claim>) {
          Json body = {{"shortcut", a.name}, {"target", a.target}};
          if (a.note) body["note"] = *a.note;
          return client.send_raw("POST", k_path, body);
        } else if constexpr (std::is_same_v<T, Resolve>) {
          return client.send_raw("GET", named(a.name), std::nullopt);
        } else if constexpr (std::is_same_v<T, List>) {
          return client.send_raw("GET", k_path, std::nullopt);
        } else {
          return client.request_raw("DELETE", named(a.name), std::nullopt);
        }
      },
      cmd.sub);
  finish(r.status, std::move(r.body));
}

}  // namespace commands::shortcut
