#pragma once
// The `auth` verb: the API token (shown masked, set, cleared) and browser
// login links, optionally driven into a desktop webview tab via vorn-cli.
#include <optional>
#include <string>
#include <variant>

#include "cli/fwd.hpp"
#include "client/rezo_client.hpp"

namespace commands::auth {

struct Token {
  std::optional<std::string> set;
};
struct Login {
  std::optional<std::string> next;
  std::optional<std::string> page;
  bool open = false;
  std::string tab = "Dudo";
};
struct Logout {};

/// The parsed arguments of this verb group; one arm per subcommand.
struct AuthCommand {
  std::variant<Token, Login, Logout> sub;
};

/// Adds token, login and logout to `verb`.
cli::Extract<AuthCommand> augment_subcommands(CLI::App& verb);

/// Runs the parsed subcommand to its ending; configuration and transport
/// errors propagate. Only login talks to the registry.
void run(const client::RezoClient& client, const AuthCommand& cmd);

/// A --next/--page value as a same-origin path: scheme and host dropped,
/// exactly one leading "/"; nothing decoded or validated.
std::string normalize_next(const std::string& text);

/// Display form of a token: one "*" per byte up to 8 bytes, else the first
/// 4 bytes, U+2026 and the last 4 bytes.
std::string mask(const std::string& token);

/// The outcome of driving a webview tab: the word "created" or "reused",
/// or the reason it could not be done.
struct WebviewResult {
  bool ok = false;
  std::string text;
};

/// Makes a webview tab named `tab` show `url` by running vorn-cli: an
/// existing tab of that name is navigated, otherwise one is opened in the
/// first pane that is not the editor's. Never throws.
WebviewResult open_in_webview(const std::string& url, const std::string& tab);

}  // namespace commands::auth
