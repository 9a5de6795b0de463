#include "commands/secret/secret.hpp"

#include <unistd.h>

#include <cerrno>

#include "commands/common.hpp"
#include "hints/hint.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace commands::secret {

namespace {

std::string read_stdin_value() {
  const char* context = "reading secret value from stdin";
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw util::Error(context, util::Error(util::os_error_text(errno)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!util::is_utf8(text)) throw util::Error(context, util::Error("stream did not contain valid UTF-8"));
  return strip_line_endings(std::move(text));
}

std::string secrets_path(const std::string& reference) {
  return "/api/pages/" + common::pkg_path_segment(reference) + "/secrets";
}

void run_set(const client::RezoClient& client, const Set& a) {
  std::string value = a.value ? *a.value : read_stdin_value();
  auto r = client.send_raw("POST", secrets_path(a.reference), Json{{"name", a.name}, {"value", std::move(value)}});
  if (r.status < 200 || r.status > 299) output::emit_error(r.status, r.body);
  bool updated = false;
  Json count = nullptr;
  if (r.body.is_object()) {
    auto it = r.body.find("updated");
    updated = it != r.body.end() && it->is_boolean() && it->get<bool>();
    if (auto c = r.body.find("count"); c != r.body.end()) count = *c;
  }
  Json data = {{"ok", true}, {"name", a.name}, {"updated", updated}, {"count", std::move(count)}};
  auto hint = hints::Hint::info("SECRET_SET", "secret '" + a.name + "' " + (updated ? "updated" : "set") +
                                                  " (value not echoed)");
  output::emit(std::move(data), {std::move(hint)});
}

}  // namespace

std::string strip_line_endings(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

cli::Extract<SecretCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<SecretCommand> arms(verb);
  {
    auto [app, a] = arms.add<Set>("set", "Set or update a page secret (value from the arg, or stdin if omitted)");
    cli::option(*app, "reference", a.reference, "")->type_name("REFERENCE")->required();
    cli::option(*app, "name", a.name, "")->type_name("NAME")->required();
    cli::option(*app, "value", a.value, "The secret value; omit to read from stdin (keeps it out of shell history)")
        ->type_name("VALUE");
  }
  {
    auto [app, a] = arms.add<List>("list", "List a page's secret names + metadata (never values)");
    cli::option(*app, "reference", a.reference, "")->type_name("REFERENCE")->required();
  }
  {
    auto [app, a] = arms.add<Rm>("rm", "Remove a page secret");
    cli::option(*app, "reference", a.reference, "")->type_name("REFERENCE")->required();
    cli::option(*app, "name", a.name, "")->type_name("NAME")->required();
  }
  return arms.extract();
}

void run(const client::RezoClient& client, const SecretCommand& cmd) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Set>) {
          run_set(client, a);
        } else if constexpr (std::is_same_v<T, List>) {
          common::emit_get(client, secrets_path(a.reference));
        } else {
          auto r = client.send_raw("DELETE", secrets_path(a.reference) + "/" + common::path_segment(a.name),
                                   std::nullopt);
          common::finish(r.status, std::move(r.body));
        }
      },
      cmd.sub);
}

}  // namespace commands::secret
