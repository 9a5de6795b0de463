/*
 * Reads, writes and resolves the command line tool's JSON settings. Parsing feeds the text through
 * util::sax_parse_tracked into ConfigReader, which writes each recognised field straight into the
 * Config and checks types and repeated keys as it goes. The parser moves an offset that the reader
 * holds by reference, so every error can name a line and column. The accessors resolve each
 * setting from the file first, then from environment variables, then from a built-in default.
 * render produces the fixed layout that save writes atomically.
 */
#include "config/config.hpp"

#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace config {

namespace fs = std::filesystem;

fs::path Config::dir() {
  // A relative or empty XDG_CONFIG_HOME is ignored, so XDG_CONFIG_HOME=cfg falls through to
  // .config/vorn-rezo under the home folder.
  if (auto xdg = util::env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
    return fs::path(*xdg) / "vorn-rezo";
  if (auto home = util::home_dir()) return *home / ".config" / "vorn-rezo";
  throw util::Error("Could not determine config directory");
}

fs::path Config::path() {
  return dir() / "config.json";
}

namespace {

// Reads the file's events straight into the record, so that a value of the
// wrong type or a repeated key is reported where the reader stands, like
// the reader's own syntax errors.
class ConfigReader {
public:
  using Number = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;

  // The text and the offset are held by reference, so both must outlive the reader; the parser
  // moves the offset while the reader only reads it.
  ConfigReader(Config& out, const std::string& text, const std::size_t& offset)
      : out_(out), text_(text), offset_(offset) {}

  bool null() { return value(Kind::null); }
  bool boolean(bool v) {
    if (!value(Kind::boolean)) return false;
    if (depth_ == 1 && key_ == "insecure") out_.insecure = v;
    return true;
  }
  bool number_integer(Number) { return value(Kind::number); }
  bool number_unsigned(Unsigned) { return value(Kind::number); }
  bool number_float(Float, const std::string&) { return value(Kind::number); }
  bool binary(Json::binary_t&) { return value(Kind::number); }
  bool string(std::string& v) {
    if (!value(Kind::string)) return false;
    if (depth_ == 1 && key_ == "registry_url") out_.registry_url = v;
    if (depth_ == 1 && key_ == "api_token") out_.api_token = v;
    // alias_ was set by key() for this member, so a repeated alias name keeps its last value.
    if (in_aliases()) (*out_.aliases)[alias_] = v;
    return true;
  }
  bool start_object(std::size_t) {
    if (!value(Kind::object)) return false;
    ++depth_;
    // depth_ is now 2 and key_ still says aliases, so an empty map is created even for {}. render
    // later writes that empty map back rather than dropping it.
    if (depth_ == 2 && key_ == "aliases") out_.aliases.emplace();
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (!value(Kind::array)) return false;
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(std::string& k) {
    if (depth_ == 1) {
      key_ = k;
      // Only the four known fields are checked for repeats; unknown top-level keys are accepted
      // and ignored, whether repeated or not.
      if (known(k) && !seen_.insert(k).second) return fail("duplicate field `" + k + "`");
    } else if (in_aliases()) {
      alias_ = k;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

private:
  enum class Kind { null, boolean, number, string, object, array };

  static bool known(const std::string& k) {
    return k == "registry_url" || k == "api_token" || k == "insecure" || k == "aliases";
  }
  bool in_aliases() const { return depth_ == 2 && key_ == "aliases"; }

  // Checks a value (or the start of one) against what its place expects.
  bool value(Kind kind) {
    number_ = kind == Kind::number;
    // The root value must be an object, so a file holding [] or 3 fails here.
    if (depth_ == 0) return kind == Kind::object || fail("invalid type: expected a JSON object");
    // This test comes before the null case below, so an alias value of null is refused, while a
    // null top-level field just leaves that field unset.
    if (in_aliases() && kind != Kind::string)
      return fail("invalid type for `aliases." + alias_ + "`: expected a string");
    if (depth_ != 1 || kind == Kind::null) return true;
    if ((key_ == "registry_url" || key_ == "api_token") && kind != Kind::string)
      return fail("invalid type for `" + key_ + "`: expected a string");
    if (key_ == "insecure" && kind != Kind::boolean) return fail("invalid type for `insecure`: expected a boolean");
    if (key_ == "aliases" && kind != Kind::object) return fail("invalid type for `aliases`: expected a map");
    return true;
  }
  bool fail(const std::string& message) {
    // The reader may have looked one character past the value (a number
    // ends only there); report the value's own last character.
    std::size_t at = std::min(offset_, text_.size());
    if (at > 1 && std::string_view(" \t\r\n,:]}").find(text_[at - 1]) != std::string_view::npos) --at;
    error_ = message + " at " + util::line_column(text_, at);
    return false;
  }

  Config& out_;
  const std::string& text_;
  const std::size_t& offset_;
  std::size_t depth_ = 0;
  bool number_ = false;
  std::string key_, alias_;
  std::set<std::string> seen_;
  std::optional<std::string> error_;
};

}  // namespace

Config Config::parse(const std::string& text) {
  Config c;
  std::size_t offset = 0;
  ConfigReader reader(c, text, offset);
  // When the parse fails without either callback recording a message, the generic "invalid JSON"
  // is thrown.
  if (!util::sax_parse_tracked(text, reader, offset)) throw util::Error(reader.error().value_or("invalid JSON"));
  return c;
}

Config Config::load() {
  fs::path p = path();
  struct stat st {};
  // Any stat failure, not only a missing file, yields the default record. A file that exists but
  // cannot be read throws, with its path in the message.
  if (::stat(p.c_str(), &st) != 0) return Config{};
  return parse(util::with_context("Failed to read config at " + p.string(), [&] { return util::read_text(p); }));
}

std::string Config::render() const {
  // Absent strings are written as null, so the three scalar keys always appear. Present ones are
  // JSON-escaped, and the map's sorted order keeps the alias list stable.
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
  // The file value wins over both environment variables even when it is empty. Every trailing
  // slash is then dropped, so "x/api//" becomes "x/api".
  std::string url;
  if (registry_url)
    url = *registry_url;
  else if (auto v = util::env_text("VORN_REZO_REGISTRY"))
    url = *v;
  else if (auto r = util::env_text("RADARAV_REGISTRY"))
    url = *r;
  else
    url = DEFAULT_REGISTRY_URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

namespace {
// Any read failure, such as a missing or unreadable key file, counts as no token, and so does a
// file holding only whitespace.
std::optional<std::string> key_file_token() {
  try {
    std::string t = util::trim_unicode(util::read_text(CONTAINER_KEY_FILE));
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
  // The first source that is set ends the search, so an empty token in the file yields no token
  // rather than falling back to the environment.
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
  // A true in the file enables it. A false or unset value still lets VORN_REZO_INSECURE=1 or
  // VORN_REZO_INSECURE=true enable it.
  if (insecure && *insecure) return true;
  return util::env_is("VORN_REZO_INSECURE", {"1", "true"});
}

void Config::set_alias(const std::string& name, const std::string& expansion) {
  // Creating the map on first use makes render start writing the aliases key; an existing name is
  // overwritten.
  if (!aliases) aliases.emplace();
  (*aliases)[name] = expansion;
}

}  // namespace config
