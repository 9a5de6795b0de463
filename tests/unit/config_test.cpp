/*
 * Checks config::Config: defaults, byte-exact rendering, private saving, strict parsing with line
 * and column errors, and how the config object and environment variables decide the registry, the
 * token and insecure mode. The fixture points XDG_CONFIG_HOME at a temporary folder and unsets
 * every registry, token and insecure variable, so each test starts with no saved file and no
 * overrides.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "cli_runner.hpp"
#include "registry_test.hpp"
#include "util/error.hpp"

using config::Config;

namespace {

using testsupport::EnvGuard;

struct ConfigTest : ::testing::Test {
  testsupport::TempDir dir;
  EnvGuard env;
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", dir.path().string());
    for (const char* k :
         {"VORN_REZO_REGISTRY", "RADARAV_REGISTRY", "VORN_REZO_TOKEN", "RADARAV_TOKEN", "VORN_REZO_INSECURE"})
      env.set(k, std::nullopt);
  }
};

TEST_F(ConfigTest, DefaultsWithoutFileOrVariables) {
  Config c = Config::load();
  EXPECT_EQ(c.registry_base_url(), "https://wiki.vorn.example");
  EXPECT_FALSE(c.api_token_value());
  EXPECT_EQ(c.token_source(), "none");
  EXPECT_FALSE(c.insecure_enabled());
}

TEST_F(ConfigTest, RenderIsByteExact) {
  Config c;
  // A default Config renders each of the three keys as null, in a fixed order, with two-space
  // indentation and no trailing newline. Aliases appear once set, sorted by name, with quotes
  // escaped.
  EXPECT_EQ(c.render(), "{\n  \"registry_url\": null,\n  \"api_token\": null,\n  \"insecure\": null\n}");
  c.registry_url = "http://x/";
  c.insecure = false;
  c.set_alias("zz", "pkg list");
  c.set_alias("aa", "repo \"q\"");
  EXPECT_EQ(c.render(), "{\n  \"registry_url\": \"http://x/\",\n  \"api_token\": null,\n  \"insecure\": false,\n"
                        "  \"aliases\": {\n    \"aa\": \"repo \\\"q\\\"\",\n    \"zz\": \"pkg list\"\n  }\n}");
  // clear empties the alias map but leaves it present, so an empty aliases object is still
  // written.
  c.aliases->clear();
  EXPECT_TRUE(c.render().ends_with("\"insecure\": false,\n  \"aliases\": {}\n}"));
}

TEST_F(ConfigTest, SaveIsPrivateAndRoundTrips) {
  Config c;
  c.api_token = "secret";
  c.save();
  struct stat st {};
  ASSERT_EQ(::stat(Config::path().c_str(), &st), 0);
  // A new file is written 0600 inside a folder created 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Config::path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Config::load().api_token, std::optional<std::string>("secret"));
  // An existing file keeps the mode its owner chose.
  ::chmod(Config::path().c_str(), 0640);
  c.save();
  ::stat(Config::path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ConfigTest, ParseRejectsWhatDoesNotFit) {
  // Empty text, non-JSON, a non-object, a string where a boolean belongs, a non-string alias and a
  // repeated top-level key are all rejected.
  for (const char* text : {"", "nonsense", "[]", "{\"insecure\": \"true\"}", "{\"aliases\": {\"a\": 1}}",
                           "{\"api_token\": \"a\", \"api_token\": \"b\"}"}) {
    EXPECT_THROW(Config::parse(text), util::Error) << text;
  }
  // Unknown keys are ignored, null leaves a field unset, and a repeated key inside aliases keeps
  // the last value instead of failing.
  Config c = Config::parse("{\"extra\": [1], \"registry_url\": null, \"aliases\": {\"a\": \"x\", \"a\": \"y\"}}");
  EXPECT_FALSE(c.registry_url);
  EXPECT_EQ(c.aliases->at("a"), "y");
}

TEST_F(ConfigTest, ParseErrorsNameLineAndColumn) {
  struct Case {
    std::string text, error;
  };
  // Positions are 1-based lines and columns into the text. In the first case, column 19 is the
  // closing quote of "true".
  for (const auto& c : std::vector<Case>{
           {R"({"insecure": "true"})", "invalid type for `insecure`: expected a boolean at line 1, column 19"},
           {"{\n  \"registry_url\": 5,\n  \"x\": 1}",
            "invalid type for `registry_url`: expected a string at line 2, column 19"},
           {R"({"aliases": {"a": "x", "b": [1]}})",
            "invalid type for `aliases.b`: expected a string at line 1, column 29"},
           {R"({"aliases": []})", "invalid type for `aliases`: expected a map at line 1, column 13"},
           {"{\n  \"api_token\": \"a\",\n  \"api_token\": \"b\"\n}",
            "duplicate field `api_token` at line 3, column 13"},
           {"[]", "invalid type: expected a JSON object at line 1, column 1"},
       }) {
    try {
      Config::parse(c.text);
      ADD_FAILURE() << c.text;
    } catch (const util::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.text;
    }
  }
  // The reader's own syntax errors already say where.
  try {
    Config::parse("{\n  \"insecure\": tru }");
    ADD_FAILURE();
  } catch (const util::Error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2, column"), std::string::npos) << e.what();
  }
}

// The first source present wins even when it is empty, and a value set on the Config object comes
// before the environment. VORN_REZO_TOKEN set to "" hides RADARAV_TOKEN and gives no token. An
// empty registry_url stays empty, and trailing slashes are trimmed from a non-empty one.
TEST_F(ConfigTest, FirstPresentSourceWinsEvenWhenEmpty) {
  env.set("VORN_REZO_REGISTRY", "http://env");
  env.set("VORN_REZO_TOKEN", "");
  env.set("RADARAV_TOKEN", "other");
  Config c;
  EXPECT_EQ(c.registry_base_url(), "http://env");
  EXPECT_FALSE(c.api_token_value());
  EXPECT_EQ(c.token_source(), "env:VORN_REZO_TOKEN");
  c.registry_url = "";
  EXPECT_EQ(c.registry_base_url(), "");
  c.registry_url = "http://h/prefix///";
  EXPECT_EQ(c.registry_base_url(), "http://h/prefix");
  c.api_token = "";
  EXPECT_EQ(c.token_source(), "config");
  EXPECT_FALSE(c.api_token_value());
}

// VORN_REZO_INSECURE turns insecure on over a false config value when it is "1", but "TRUE" does
// not count.
TEST_F(ConfigTest, InsecureIsOnWhenEitherSourceSaysSo) {
  Config c;
  c.insecure = false;
  env.set("VORN_REZO_INSECURE", "1");
  EXPECT_TRUE(c.insecure_enabled());
  env.set("VORN_REZO_INSECURE", "TRUE");
  EXPECT_FALSE(c.insecure_enabled());
}

// A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
TEST_F(ConfigTest, RelativeXdgIsIgnored) {
  env.set("XDG_CONFIG_HOME", "relative/dir");
  env.set("HOME", dir.path().string());
  EXPECT_EQ(Config::path(), dir.path() / ".config" / "vorn-rezo" / "config.json");
}

}  // namespace
