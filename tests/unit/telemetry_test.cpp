// The opt-out switches and the once-a-day stamp beside config.json.
#include "telemetry/telemetry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli_runner.hpp"
#include "registry_test.hpp"

namespace {

using testsupport::EnvGuard;

// Opt-out is true when either variable is exactly "1", "yes" or "true", matched case-sensitively,
// so "TRUE", "Yes", "0", "false" and the empty string do not opt out.
TEST(TelemetryOptOut, OnlyExactValuesOptOutInOrder) {
  struct Case {
    std::optional<std::string> no_telemetry, do_not_track;
    bool out;
  };
  std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false},
      {"1", std::nullopt, true},
      {"yes", std::nullopt, true},
      {"true", std::nullopt, true},
      {"TRUE", std::nullopt, false},
      {"Yes", std::nullopt, false},
      {"0", std::nullopt, false},
      {"", std::nullopt, false},
      {std::nullopt, "1", true},
      {std::nullopt, "TRUE", false},
      {"false", "yes", true},  // the second variable still counts
      {"no", "0", false},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    // A nullopt value stands for the variable being unset, as the failure message prints it.
    env.set("VORN_REZO_NO_TELEMETRY", c.no_telemetry);
    env.set("DO_NOT_TRACK", c.do_not_track);
    EXPECT_EQ(telemetry::opted_out(), c.out)
        << c.no_telemetry.value_or("<unset>") << " / " << c.do_not_track.value_or("<unset>");
  }
}

struct Stamp : ::testing::Test {
  testsupport::TempDir dir;
  EnvGuard env;
  // Pointing XDG_CONFIG_HOME at the temporary folder puts the stamp at path(), so each test starts
  // with no stamp.
  void SetUp() override { env.set("XDG_CONFIG_HOME", dir.path().string()); }
  std::filesystem::path path() const { return dir.path() / "vorn-rezo" / "telemetry-stamp.json"; }
  std::string read() const {
    std::ifstream in(path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// The stamp is a JSON object mapping each registry string to a day number; the first call for a
// day writes it and returns false.
TEST_F(Stamp, RecordsTheDayBeforeReportingAndKeepsOtherRegistriesInPlace) {
  EXPECT_FALSE(telemetry::already_reported_today("https://a.example", 20000));
  EXPECT_EQ(read(), R"({"https://a.example":20000})");
  EXPECT_TRUE(telemetry::already_reported_today("https://a.example", 20000));
  EXPECT_FALSE(telemetry::already_reported_today("https://B.example", 20000));  // case kept: another key
  // Any different day, even an earlier one, counts as not reported and overwrites that key in
  // place, keeping the other keys' order.
  EXPECT_FALSE(telemetry::already_reported_today("https://a.example", 19999));  // clock set back reports again
  EXPECT_EQ(read(), R"({"https://a.example":19999,"https://B.example":20000})");
}

// A stamp that is not an object (bad JSON, null, an array, a number) is replaced by a fresh
// object; a value other than the same non-negative integer is rewritten while other keys stay.
TEST_F(Stamp, AnythingButTheSameNonNegativeIntegerCountsAsNotReported) {
  struct Case {
    std::string before, after;
  };
  std::vector<Case> cases = {
      {"{not json", R"({"r":7})"},
      {R"({"r":"7"})", R"({"r":7})"},
      {R"({"r":7.0})", R"({"r":7})"},
      {R"({"r":7.5})", R"({"r":7})"},
      {R"({"r":-7})", R"({"r":7})"},
      {"null", R"({"r":7})"},
      {"[1,2]", R"({"r":7})"},
      {"42", R"({"r":7})"},
      {R"({"z":1,"r":6,"a":2})", R"({"z":1,"r":7,"a":2})"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same stamp file.
    dir.write("vorn-rezo/telemetry-stamp.json", c.before);
    EXPECT_FALSE(telemetry::already_reported_today("r", 7)) << c.before;
    EXPECT_EQ(read(), c.after) << c.before;
  }
}

}  // namespace
