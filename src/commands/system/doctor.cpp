/*
 * Runs the `doctor` diagnosis. After loading the configuration it records the registry settings,
 * then builds a client and probes /health and /auth/me, turning each problem into a report field
 * plus a hint instead of an error. attempt converts a thrown exception into a message in the
 * shared `error` string, so the probes never abort the report. One envelope is emitted at the end,
 * or earlier when no client could be built.
 */
#include <exception>
#include <optional>
#include <string>

#include "commands/request.hpp"
#include "commands/system/system.hpp"
#include "config/config.hpp"
#include "hints/hint.hpp"
#include "output/output.hpp"
#include "telemetry/status.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace commands::system {

namespace {

// A failed request (no reply, or one that could not be read) as the text
// of its whole context chain.
template <class Fn> std::optional<client::Response> attempt(Fn&& request, std::string& error) {
  try {
    // Any std::exception counts, so transport failures and body-reading failures alike become a
    // finding.
    return request();
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace

void doctor() {
  // The only failure that ends the diagnosis: everything below becomes a finding.
  config::Config cfg = config::Config::load();

  bool token_present = cfg.api_token_value().has_value();
  Json report = Json::object();
  report["registry"] = cfg.registry_base_url();
  report["token_present"] = token_present;
  report["token_source"] = cfg.token_source();
  report["insecure_tls"] = cfg.insecure_enabled();
  try {
    // Finding the path can throw; the report then carries null instead of failing the whole
    // diagnosis.
    report["config_path"] = util::to_utf8_lossy(config::Config::path().string());
  } catch (const std::exception&) {
    report["config_path"] = nullptr;
  }
  report["platform"] = client::PLATFORM;
  report["telemetry"] = telemetry::status::describe(token_present);

  hints::Hints hs;
  std::optional<client::RezoClient> client;
  try {
    client.emplace(client::RezoClient::from_config(cfg));
  } catch (const std::exception& e) {
    report["client"] = Json{{"ok", false}, {"error", e.what()}};
    hs.push_back(hints::Hint::error("CLIENT_BUILD_FAILED", e.what()));
    // Without a client neither probe can run, so the report is emitted now with no health or auth
    // entries.
    output::emit(std::move(report), std::move(hs));
    return;
  }

  std::string error;
  // `error` is shared by both probes, and each failed attempt overwrites it before it is read.
  if (auto r = attempt([&] { return req::send(*client, {req::Method::Get, "/health"}); }, error)) {
    if (req::ok(r->status)) {
      report["health"] = Json{{"ok", true},
                              {"service", util::member_or(r->body, "service")},
                              {"version", util::member_or(r->body, "version")}};
    } else {
      report["health"] = Json{{"ok", false}, {"http_status", r->status}};
      hs.push_back(hints::Hint::error("REGISTRY_UNHEALTHY", "/health returned " + std::to_string(r->status))
                       .with_action("check the registry URL"));
    }
  } else {
    report["health"] = Json{{"ok", false}, {"error", error}};
    hs.push_back(hints::Hint::error("NETWORK", "could not reach the registry")
                     .with_action("check connectivity and VORN_REZO_REGISTRY"));
  }

  if (!token_present) {
    // With no token, /auth/me is not requested at all.
    report["auth"] = Json{{"ok", false}, {"reason", "no token"}};
    hs.push_back(hints::Hint::warn("NO_TOKEN", "no API token found")
                     .with_action("inside an Vorn container this is normally read from /var/run/vorn/api-key")
                     .with_cmd("vorn-wiki auth token --set <TOKEN>"));
  } else if (auto r = attempt([&] { return req::send(*client, {req::Method::Get, "/auth/me"}); }, error)) {
    if (req::ok(r->status)) {
      // The user is taken from the `user` member when the body is an object that has one;
      // otherwise the whole body is kept.
      Json user = r->body.is_object() && r->body.contains("user") ? std::move(r->body["user"]) : std::move(r->body);
      report["auth"] = Json{{"ok", true}, {"user", std::move(user)}};
    } else {
      report["auth"] = Json{{"ok", false}, {"http_status", r->status}};
      hs.push_back(hints::Hint::warn("TOKEN_REJECTED", "/auth/me returned " + std::to_string(r->status))
                       .with_action("the token may be invalid for this registry")
                       .with_cmd("vorn-wiki auth token --set <TOKEN>"));
    }
  } else {
    // The report's auth.error says it; the health check already hinted.
    report["auth"] = Json{{"ok", false}, {"error", error}};
  }

  // The report is emitted with whatever hints were gathered, and a failed probe does not change
  // the envelope's outcome.
  output::emit(std::move(report), std::move(hs));
}

}  // namespace commands::system
