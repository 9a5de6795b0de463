#include "config/config.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace config {

namespace fs = std::filesystem;

fs::path Config::dir() {
  if (auto xdg = util::env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
    return fs::path(*xdg) / "vorn-rezo";
  if (auto home = util::home_dir()) return *home / ".config" / "vorn-rezo";
  throw util::Error("Could not determine config directory");
}

fs::path Config::path() { return dir() / "config.json"; }

namespace {

[[noreturn]] void type_error(const std::string& key, const char* expected) {
  throw util::Error("invalid type for `" + key + "`: expected " + expected);
}

}  // namespace

Config Config::parse(const std::string& text) {
  // Count top-level keys as they are read, so a repeated known key is an
  // error rather than silently last-wins.
  std::map<std::string, int> seen;
  std::string dup;
  auto cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
    if (ev == Json::parse_event_t::key && depth == 1) {
      auto k = parsed.get<std::string>();
      if ((k == "registry_url" || k == "api_token" || k == "insecure" || k == "aliases") && ++seen[k] == 2 &&
          dup.empty())
        dup = k;
    }
    return true;
  };
  Json j;
  try {
    j = Json::parse(text, cb);
  } catch (const Json::exception& e) {
    throw util::Error(e.what());
  }
  if (!dup.empty()) throw util::Error("duplicate field `" + dup + "`");
  if (!j.is_object()) throw util::Error("invalid type: expected a JSON object");
  Config c;
  if (auto it = j.find("registry_url"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) type_error("registry_url", "a string");
    c.registry_url = it->get<std::string>();
  }
  if (auto it = j.find("api_token"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) type_error("api_token", "a string");
    c.api_token = it->get<std::string>();
  }
  if (auto it = j.find("insecure"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) type_error("insecure", "a boolean");
    c.insecure = it->get<bool>();
  }
  if (auto it = j.find("aliases"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) type_error("aliases", "a map");
    std::map<std::string, std::string> m;
    for (auto& [k, v] : it->items()) {
      if (!v.is_string()) type_error("aliases." + k, "a string");
      m[k] = v.get<std::string>();
    }
    c.aliases = std::move(m);
  }
  return c;
}

Config Config::load() {
  fs::path p = path();
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return Config{};
  std::string text;
  try {
    text = util::read_file(p);
  } catch (util::Error& e) {
    throw e.context("Failed to read config at " + p.string());
  }
  if (!util::is_utf8(text))
    throw util::Error("Failed to read config at " + p.string(), util::Error("stream did not contain valid UTF-8"));
  return parse(text);
}

std::string Config::render() const {
  auto str = [](const std::optional<std::string>& v) { return v ? util::dump_compact(Json(*v)) : std::string("null"); };
  std::string out = "{\n";
  out += "  \"registry_url\": " + str(registry_url) + ",\n";
  out += "  \"api_token\": " + str(api_token) + ",\n";
  out += "  \"insecure\": " + std::string(insecure ? (*insecure ? "true" : "false") : "null");
  if (aliases) {
    out += ",\n  \"aliases\": ";
    if (aliases->empty()) {
      out += "{}";
    } else {
      out += "{\n";
      bool first = true;
      for (const auto& [k, v] : *aliases) {
        if (!first) out += ",\n";
        first = false;
        out += "    " + util::dump_compact(Json(k)) + ": " + util::dump_compact(Json(v));
      }
      out += "\n  }";
    }
  }
  out += "\n}";
  return out;
}

void Config::save() const {
  fs::path p = path();
  // The file holds the token: keep it private to the user.
  util::create_dirs(p.parent_path(), 0700);
  util::write_file_atomic(p, render(), 0600);
}

std::string Config::registry_base_url() const {
  std::string url;
  if (registry_url) url = *registry_url;
  else if (auto v = util::env_text("VORN_REZO_REGISTRY")) url = *v;
  else if (auto r = util::env_text("RADARAV_REGISTRY")) url = *r;
  else url = DEFAULT_REGISTRY_URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

namespace {
std::optional<std::string> key_file_token() {
  try {
    std::string text = util::read_file(CONTAINER_KEY_FILE);
    if (!util::is_utf8(text)) return std::nullopt;
    std::string t = util::trim_unicode(text);
    if (t.empty()) return std::nullopt;
    return t;
  } catch (...) {
    return std::nullopt;
  }
}
std::optional<std::string> non_empty(std::string v) {
  if (v.empty()) return std::nullopt;
  return v;
}
}  // namespace

std::optional<std::string> Config::api_token_value() const {
  if (api_token) return non_empty(*api_token);
  if (auto v = util::env_text("VORN_REZO_TOKEN")) return non_empty(*v);
  if (auto v = util::env_text("RADARAV_TOKEN")) return non_empty(*v);
  return key_file_token();
}

std::string Config::token_source() const {
  if (api_token) return "config";
  if (util::env_text("VORN_REZO_TOKEN")) return "env:VORN_REZO_TOKEN";
  if (util::env_text("RADARAV_TOKEN")) return "env:RADARAV_TOKEN";
  if (key_file_token()) return std::string("container:") + CONTAINER_KEY_FILE;
  return "none";
}

bool Config::insecure_enabled() const {
  if (insecure && *insecure) return true;
  return util::env_is("VORN_REZO_INSECURE", {"1", "true"});
}

void Config::set_alias(const std::string& name, const std::string& expansion) {
  if (!aliases) aliases.emplace();
  (*aliases)[name] = expansion;
}

}  // namespace config
