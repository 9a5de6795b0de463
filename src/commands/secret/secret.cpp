/*
 * Registers the page-secret subcommands set, list and rm, and runs whichever one was parsed as a
 * single request through the request toolkit. run dispatches on the parsed variant arm. list and
 * rm send their request and end with the default ending. set first takes its value from the
 * argument or from stdin, then replaces the server's reply with a summary so the value is never
 * printed. The page reference is encoded as owner and slug, and the secret name as one path
 * segment.
 */
#include "commands/secret/secret.hpp"
#include "cli/cli.hpp"

#include "commands/request.hpp"
#include "hints/hint.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"

namespace commands::secret {

namespace {

// Reads all of standard input, which must be valid UTF-8; any failure is reported under the
// "reading secret value from stdin" context.
std::string read_stdin_value() {
  return strip_line_endings(
      util::with_context("reading secret value from stdin", [] { return util::require_utf8(util::read_fd(0)); }));
}

using req::Method;

void run_set(const client::RezoClient& client, const Set& a) {
  // Only an absent option falls back to stdin; an empty argument is sent as the empty value.
  std::string value = a.value ? *a.value : read_stdin_value();
  req::call(client,
            {Method::Post, req::path("/api/pages/{}/secrets", {req::Ref{a.reference}}),
             req::Body().set("name", a.name).set("value", std::move(value))},
            req::Ending().ok([&](Json& reply, hints::Hints& hs) {
              // "updated" counts only when it is a JSON true, so a missing or non-boolean member
              // (e.g. "yes") reads as false and the hint says "set"; count stays null unless the
              // reply has one.
              bool updated = false;
              Json count = nullptr;
              if (reply.is_object()) {
                auto it = reply.find("updated");
                updated = it != reply.end() && it->is_boolean() && it->get<bool>();
                if (auto c = reply.find("count"); c != reply.end()) count = *c;
              }
              // The reply is never printed: it could echo the value.
              reply = Json{{"ok", true}, {"name", a.name}, {"updated", updated}, {"count", std::move(count)}};
              hs.push_back(hints::Hint::info("SECRET_SET", "secret '" + a.name + "' " + (updated ? "updated" : "set") +
                                                               " (value not echoed)"));
            }));
}

}  // namespace

// Removes CR and LF repeatedly from the end only: "abc\r\n\n" becomes "abc", trailing spaces and
// inner newlines survive, and input of only newlines becomes "".
std::string strip_line_endings(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

cli::Extract<SecretCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<SecretCommand> arms(verb);
  {
    auto [app, a] = arms.add<Set>("set", "Set or update a page secret (value from the arg, or stdin if omitted)");
    cli::reference(*app, a.reference);
    cli::option(*app, "name", a.name, "")->type_name("NAME")->required();
    cli::option(*app, "value", a.value, "The secret value; omit to read from stdin (keeps it out of shell history)")
        ->type_name("VALUE");
  }
  {
    auto [app, a] = arms.add<List>("list", "List a page's secret names + metadata (never values)");
    cli::reference(*app, a.reference);
  }
  {
    auto [app, a] = arms.add<Rm>("rm", "Remove a page secret");
    cli::reference(*app, a.reference);
    cli::option(*app, "name", a.name, "")->type_name("NAME")->required();
  }
  return arms.extract();
}

void run(const client::RezoClient& client, const SecretCommand& cmd) {
  std::visit(util::overloaded{
                 [&](const Set& a) { run_set(client, a); },
                 [&](const List& a) {
                   req::call(client, {Method::Get, req::path("/api/pages/{}/secrets", {req::Ref{a.reference}})});
                 },
                 [&](const Rm& a) {
                   // The name is a single encoded segment, so a name holding "/" or ".." cannot
                   // reach another route.
                   req::call(client, {Method::Delete, req::path("/api/pages/{}/secrets/{}",
                                                                {req::Ref{a.reference}, req::Seg{a.name}})});
                 },
             },
             cmd.sub);
}

}  // namespace commands::secret
