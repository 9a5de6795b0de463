/*
 * Implements the auth subcommands. augment_subcommands registers token, login and logout with
 * their options, and run dispatches the parsed variant to one handler. token and logout only load,
 * change and save the local configuration. login posts to the browser-session route and builds the
 * logged-in url, with an optional encoded next path. It can then hand that url to open_in_webview,
 * which runs an external command through run_vorn_cli and turns launch failures, non-zero exits
 * and unparseable output into a WebviewResult. Each handler ends by emitting one JSON object with
 * its hints.
 */
#include "commands/auth/auth.hpp"
#include "cli/cli.hpp"

#include "commands/common.hpp"
#include "commands/request.hpp"
#include "config/config.hpp"
#include "hints/hint.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/overloaded.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace commands::auth {

cli::Extract<AuthCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<AuthCommand> arms(verb);
  {
    auto [sub, args] = arms.add<Token>("token", "Show or set the API token");
    cli::option(*sub, "--set", args.set, "Set the token (writes to config)")->type_name("SET");
  }
  {
    auto [sub, args] = arms.add<Login>("login", "Mint a single-use magic link that logs a browser in as you");
    cli::option(*sub, "--next", args.next, "Deep-link after login: a same-origin path (/vorn/my-page)")
        ->type_name("NEXT");
    cli::option(*sub, "--page", args.page,
                "A page (<owner>/<slug>) to return BOTH urls for: what the public sees and what you see logged in, "
                "for diffing the two without juggling browser profiles")
        ->type_name("PAGE");
    cli::flag(*sub, "--open", args.open,
              "Mint AND open: drive the logged-in URL into a Lumetta webview tab (proxy mode off) in one step "
              "instead of hand-rolling vorn-cli calls");
    cli::option(*sub, "--tab", args.tab, "Webview tab name for --open (reuses a matching tab; default \"Dudo\")")
        ->type_name("TAB");
  }
  arms.add<Logout>("logout", "Clear the stored token");
  return arms.extract();
}

std::string normalize_next(const std::string& text) {
  std::string rest = text;
  if (auto scheme = text.find("://"); scheme != std::string::npos) {
    std::string after = text.substr(scheme + 3);
    auto slash = after.find('/');
    rest = slash == std::string::npos ? std::string() : after.substr(slash + 1);
  }
  // All leading slashes are stripped and exactly one is put back, so "//x" gives "/x" and "" gives
  // "/".
  std::size_t lead = rest.find_first_not_of('/');
  return "/" + (lead == std::string::npos ? std::string() : rest.substr(lead));
}

std::string mask(const std::string& token) {
  // Tokens of 8 bytes or fewer reveal only their length. A 10-byte "abcdefghij" shows "abcd", the
  // separator and "ghij".
  if (token.size() <= 8) return std::string(token.size(), '*');
  return token.substr(0, 4) + "\xE2\x80\xA6" + token.substr(token.size() - 4);
}

namespace {

// Runs vorn-cli with `args`; its standard output on success, else the
// reason as the error text.
WebviewResult run_vorn_cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"vorn-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  util::ProcessResult r;
  // A process that cannot be started throws; that is caught here and returned as a failed result.
  try {
    r = util::run_process(argv);
  } catch (const std::exception& e) {
    return {false, std::string("vorn-cli not runnable: ") + e.what()};
  }
  // A non-zero exit reports the joined arguments and the trimmed standard error, converted lossily
  // to UTF-8.
  if (r.status != 0)
    return {false, "vorn-cli " + util::join(args, " ") + " failed: " + util::trim_unicode(util::to_utf8_lossy(r.err))};
  return {true, util::to_utf8_lossy(r.out)};
}

}  // namespace

WebviewResult open_in_webview(const std::string& url, const std::string& tab) {
  // Every later step needs the tab list, so a failed listing is returned unchanged.
  WebviewResult listing = run_vorn_cli({"lumetta", "workspace", "tabs"});
  if (!listing.ok) return listing;
  Json parsed;
  try {
    parsed = util::parse_json(listing.text);
  } catch (const std::exception& e) {
    return {false, std::string("tabs list unparseable: ") + e.what()};
  }
  Json tabs = Json::array();
  // Anything but an object holding a "tabs" array leaves tabs empty, which ends in the "no webview
  // pane" failure below.
  if (parsed.is_object())
    if (auto it = parsed.find("tabs"); it != parsed.end() && it->is_array()) tabs = *it;

  for (const auto& t : tabs) {
    // string_at gives an optional, so a tab without a string name never matches. The first tab
    // with the requested name is navigated, and nothing new is opened.
    if (util::string_at(t, "name") == tab) {
      WebviewResult nav = run_vorn_cli({"lumetta", "webview", "navigate", "--name", tab, url});
      if (!nav.ok) return nav;
      return {true, "reused"};
    }
  }
  // The first tab that is not the editor's decides the pane; later tabs
  // are not tried.
  const Json* pane = nullptr;
  for (const auto& t : tabs) {
    // A tab with no string name also differs from the editor's name, so it can be chosen as the
    // pane.
    if (util::string_at(t, "name") != std::string("Visual Studio Code")) {
      pane = &t;
      break;
    }
  }
  // A pane without a string panelId fails the same way as having no pane at all.
  std::optional<std::string> panel_id = pane ? util::string_at(*pane, "panelId") : std::nullopt;
  if (!panel_id) return {false, "no webview pane found to open the tab in"};
  WebviewResult opened =
      run_vorn_cli({"lumetta", "webview", "open-or-refresh", "--name", tab, "--url", url, "--panel-id", *panel_id});
  if (!opened.ok) return opened;
  // The result of this step is ignored, so "created" is reported even if turning the proxy off
  // fails.
  run_vorn_cli({"lumetta", "webview", "set-proxy", "false", "--name", tab});
  return {true, "created"};
}

namespace {

void token(const Token& t) {
  config::Config cfg = config::Config::load();
  Json data = Json::object();
  if (t.set) {
    // The token from --set replaces any stored one. token_source is reported as "config" without
    // resolving it again.
    cfg.api_token = *t.set;
    cfg.save();
    data["token_present"] = true;
    data["token_source"] = "config";
    output::emit(std::move(data), {hints::Hint::info("TOKEN_SAVED", "token saved to config")});
    return;
  }
  // The resolved token is used here rather than cfg.api_token; token_source names where it came
  // from.
  auto value = cfg.api_token_value();
  if (!value) {
    data["token_present"] = false;
    data["token_source"] = "none";
    output::emit(std::move(data),
                 {hints::Hint::warn("NO_TOKEN", "no API token found").with_cmd("vorn-wiki auth token --set <TOKEN>")});
    return;
  }
  data["token_present"] = true;
  data["token_source"] = cfg.token_source();
  data["token_masked"] = mask(*value);
  output::emit(std::move(data));
}

void logout() {
  config::Config cfg = config::Config::load();
  // cleared tells whether the config held a token. The config is saved either way, and tokens from
  // other sources stay in effect.
  bool cleared = cfg.api_token.has_value();
  cfg.api_token.reset();
  cfg.save();
  Json data = Json::object();
  data["cleared"] = cleared;
  output::emit(std::move(data), {hints::Hint::info("TOKEN_CLEARED", "removed the token from config (env/container "
                                                                    "tokens are unaffected)")});
}

void login(const client::RezoClient& client, const Login& l) {
  std::optional<std::string> deep_link;
  // When both are given, --page wins over --next.
  if (l.page)
    deep_link = normalize_next(*l.page);
  else if (l.next)
    deep_link = normalize_next(*l.next);

  client::Response r = req::send(client, {req::Method::Post, "/api/auth/browser-session", Json::object()});
  // Only a 404 that is_not_deployed recognises becomes an "unavailable" answer; any other 404
  // reaches emit_error below.
  if (r.status == 404 && output::is_not_deployed(r.status, r.body)) {
    Json data = Json::object();
    data["verb"] = "login";
    output::unavailable(std::move(data), {req::not_deployed_hint("browser login needs POST /api/auth/browser-session, "
                                                                 "which is not live on this registry yet",
                                                                 "set the token directly for now",
                                                                 "vorn-wiki auth token --set <TOKEN>")});
    return;
  }
  if (!req::ok(r.status)) output::emit_error(r.status, std::move(r.body));
  auto url = util::string_at(r.body, "url");
  // A 2xx reply without a string "url" is also ended as an error, carrying its own status.
  if (!url) output::emit_error(r.status, std::move(r.body));
  // Stays 60 when "expires_in" is absent or not an unsigned number.
  unsigned long long expires_in = 60;
  if (r.body.is_object())
    if (auto it = r.body.find("expires_in"); it != r.body.end())
      if (auto v = util::as_unsigned(*it)) expires_in = *v;

  std::string logged_in = *url;
  // The whole deep link is percent-encoded, so "/a/b" is appended as "&next=%2Fa%2Fb".
  if (deep_link) logged_in += "&next=" + common::percent_encode(*deep_link);

  Json data = Json::object();
  data["logged_in_url"] = logged_in;
  data["expires_in"] = expires_in;
  data["single_use"] = true;
  hints::Hints hints = {
      hints::Hint::warn("FULL_IDENTITY_SESSION",
                        "this logs a real browser in as your FULL identity: the cookie carries your Tessary SSO "
                        "token (HttpOnly, host-only to the wiki)")
          .with_action("fine for per-identity use; don't build a keep-everything-logged-in loop on it until "
                       "Tessary can mint a wiki-scoped child session"),
      hints::Hint::info("SINGLE_USE_LINK", "single-use and expires in " + std::to_string(expires_in) +
                                               "s -- mint a fresh one per navigate"),
  };
  if (l.page) {
    std::string base = client.base_url();
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::size_t lead = l.page->find_first_not_of('/');
    data["public_url"] = base + "/" + (lead == std::string::npos ? std::string() : l.page->substr(lead));
    hints.push_back(
        hints::Hint::info("DUAL_VIEW",
                          "public_url is what a logged-out visitor sees; logged_in_url is the same page as you")
            .with_action("open them in two surfaces and diff -- no second browser profile needed (e.g. private "
                         "README, org-only files)"));
  }
  if (l.open) {
    // A failed open only adds a warning hint, and the links are still emitted.
    WebviewResult w = open_in_webview(logged_in, l.tab);
    if (w.ok) {
      hints.push_back(hints::Hint::info("OPENED_IN_WEBVIEW",
                                        w.text + " tab \"" + l.tab + "\" and navigated it to the logged-in URL")
                          .with_action("embedded webviews are iframe contexts; if the page still shows Login, the "
                                       "wiki session cookie (SameSite) does not ride in iframes yet"));
    } else {
      hints.push_back(hints::Hint::warn("WEBVIEW_OPEN_FAILED", "could not drive a webview tab: " + w.text)
                          .with_action("open it by hand")
                          .with_cmd("vorn-cli lumetta webview navigate --name \"" + l.tab + "\" \"<logged_in_url>\""));
    }
  }
  output::emit(std::move(data), std::move(hints));
}

}  // namespace

void run(const client::RezoClient& client, const AuthCommand& cmd) {
  // Only login receives the client; token and logout never touch the network.
  std::visit(util::overloaded{
                 [](const Token& c) { token(c); },
                 [&client](const Login& c) { login(client, c); },
                 [](const Logout&) { logout(); },
             },
             cmd.sub);
}

}  // namespace commands::auth
