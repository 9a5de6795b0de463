/*
 * Implements the config subcommands without talking to any registry. augment_subcommands registers
 * show, set-registry, set-token, set-insecure and path, and run dispatches the parsed variant. The
 * three setters go through change, which loads the configuration and hands it to the arm's lambda.
 * The lambda assigns one field, saves and fills the reply, and change then emits that reply with
 * the lambda's hints. show and path only read and emit.
 */
#include "commands/config_cmd/config_cmd.hpp"
#include "cli/cli.hpp"

#include <memory>

#include "config/config.hpp"
#include "hints/hint.hpp"
#include "output/output.hpp"
#include "util/overloaded.hpp"

namespace commands::config_cmd {

cli::Extract<ConfigCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<ConfigCommand> arms(verb);
  arms.add<Show>("show", "Show the resolved configuration");
  {
    auto [sub, args] = arms.add<SetRegistry>("set-registry", "Set the registry base URL");
    cli::option(*sub, "url", args.url, "e.g. https://wiki.vorn.example or https://wiki.staging.vorn.example")
        ->type_name("URL")
        ->required();
  }
  {
    auto [sub, args] = arms.add<SetToken>("set-token", "Set the API token");
    cli::option(*sub, "token", args.token, "")->type_name("TOKEN")->required();
  }
  {
    auto [sub, args] = arms.add<SetInsecure>("set-insecure", "Accept self-signed TLS certs (for the staging registry)");
    // Only the two words; CLI11's own boolean reading would also take
    // yes/on/1 and friends.
    auto* target = &args.value;
    // After the IsMember check only "true" or "false" reach the callback, and only "true" sets the
    // flag.
    sub->add_option_function<std::string>(
           "value", [target](const std::string& v) { *target = v == "true"; }, "")
        ->check(CLI::IsMember({"true", "false"}))
        ->type_name("VALUE")
        ->default_str("false")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }
  arms.add<Path>("path", "Print the config file path");
  return arms.extract();
}

namespace {

// Every setter reports success with a single CONFIG_SAVED info hint.
hints::Hints saved(std::string message) {
  return {hints::Hint::info("CONFIG_SAVED", std::move(message))};
}

void show() {
  config::Config cfg = config::Config::load();
  Json data = Json::object();
  // Reports the resolved base URL and token state, not the raw stored fields.
  data["registry"] = cfg.registry_base_url();
  data["token_present"] = cfg.api_token_value().has_value();
  data["token_source"] = cfg.token_source();
  data["insecure_tls"] = cfg.insecure_enabled();
  data["config_path"] = config::Config::path().string();
  output::emit(std::move(data));
}

}  // namespace

namespace {

// Loads the configuration, applies one setting, saves and reports it.
template <class Apply> void change(Apply apply) {
  // Saving is left to each lambda, which also returns the hints; change only loads, collects and
  // emits.
  config::Config cfg = config::Config::load();
  Json data = Json::object();
  hints::Hints hints = apply(cfg, data);
  output::emit(std::move(data), std::move(hints));
}

}  // namespace

void run(const ConfigCommand& cmd) {
  std::visit(util::overloaded{
                 [](const Show&) { show(); },
                 [](const Path&) {
                   Json data = Json::object();
                   data["config_path"] = config::Config::path().string();
                   output::emit(std::move(data));
                 },
                 [](const SetRegistry& c) {
                   change([&](config::Config& cfg, Json& data) {
                     // The URL is stored as typed, while the reply echoes registry_base_url as
                     // resolved after saving.
                     cfg.registry_url = c.url;
                     cfg.save();
                     data["registry"] = cfg.registry_base_url();
                     return saved("registry set to " + c.url);
                   });
                 },
                 [](const SetToken& c) {
                   change([&](config::Config& cfg, Json& data) {
                     // The token itself is never echoed; the reply only says one is present and
                     // came from the config.
                     cfg.api_token = c.token;
                     cfg.save();
                     data["token_present"] = true;
                     data["token_source"] = "config";
                     return saved("token saved to config");
                   });
                 },
                 [](const SetInsecure& c) {
                   change([&](config::Config& cfg, Json& data) {
                     // Both the stored setting and the reply take the parsed boolean.
                     cfg.insecure = c.value;
                     cfg.save();
                     data["insecure_tls"] = c.value;
                     return saved(std::string("insecure TLS set to ") + (c.value ? "true" : "false"));
                   });
                 },
             },
             cmd.sub);
}

}  // namespace commands::config_cmd
