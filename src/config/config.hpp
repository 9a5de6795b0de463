#pragma once
// The configuration file and the resolution of registry URL, token and
// the insecure-TLS switch. Nothing is cached: each call reads anew.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace config {

/// Built-in defaults; reserved example names, never a real third party.
inline constexpr const char* DEFAULT_REGISTRY_URL = "https://wiki.vorn.example";
inline constexpr const char* MAKER_PUBLIC_DOMAIN = "vorn.example";
inline constexpr const char* MAKER_INTERNAL_DOMAIN = "vorn.internal";
inline constexpr const char* DEAD_MIRROR_HOST = "mirror.vorn.example";
inline constexpr const char* CONTAINER_KEY_FILE = "/var/run/vorn/api-key";

struct Config {
  std::optional<std::string> registry_url;
  std::optional<std::string> api_token;
  std::optional<bool> insecure;
  std::optional<std::map<std::string, std::string>> aliases;

  /// The path of config.json; throws "Could not determine config directory".
  static std::filesystem::path path();
  /// The `vorn-rezo` folder holding config.json and the telemetry stamp.
  static std::filesystem::path dir();

  /// Reads the file; the default record when there is none.
  static Config load();

  /// Parses file text as load() does (throws the reader's message).
  static Config parse(const std::string& text);

  /// The exact bytes save() writes.
  std::string render() const;

  /// Rewrites the file atomically (new file 0600 in a 0700 folder; an
  /// existing file keeps its mode).
  void save() const;

  std::string registry_base_url() const;
  std::optional<std::string> api_token_value() const;
  std::string token_source() const;
  bool insecure_enabled() const;
  void set_alias(const std::string& name, const std::string& expansion);
};

}  // namespace config
