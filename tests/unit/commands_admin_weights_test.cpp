// The number readers of `admin score --adjust` and `admin scoring --set`.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/admin/admin.hpp"
#include "util/error.hpp"

using commands::admin::parse_finite;
using commands::admin::parse_weights;

// Accepts an optional single sign, digits with an optional fraction (".5" and "1." both read), and
// an optional exponent. Rejects surrounding whitespace, hex, a bare exponent marker, nan and
// infinity words, comma decimals, doubled signs, and values that overflow a double such as 1e400.
TEST(AdminNumbers, FiniteDecimalsOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  std::vector<Case> cases = {
      {"-50", -50.0},
      {"5", 5.0},
      {"+7", 7.0},
      {"2.5", 2.5},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"1.", 1.0},
      {"-0", -0.0},
      {"1E-2", 0.01},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
  };
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so this row does not check the sign of "-0".
  for (const auto& c : cases) EXPECT_EQ(parse_finite(c.text), c.value) << "'" << c.text << "'";
}

// A decimal too small for a double is zero (with its sign); one too large
// stays refused, as do the infinities and not-a-number.
TEST(AdminNumbers, UnderflowReadsAsZero) {
  struct Case {
    std::string text;
    std::optional<double> value;
    bool negative = false;
  };
  const Case cases[] = {
      {"1e-400", 0.0},
      {"-1e-400", 0.0, true},
      {"+1E-400", 0.0},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"4e-320", 4e-320},
      {"1e400", std::nullopt},
      {"-1" + std::string(400, '0'), std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {"-inf", std::nullopt},
      {"NaN", std::nullopt},
  };
  // signbit tells -0.0 from 0.0 where == cannot. 4e-320 is below the normal range but still
  // representable, so it is kept rather than rounded to zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_finite(c.text);
    EXPECT_EQ(got, c.value);
    if (got) {
      EXPECT_EQ(std::signbit(*got), c.negative);
    }
  }
  // The zero's sign survives into JSON as -0.0, and an overflowing weight makes the whole parse
  // throw.
  EXPECT_EQ(parse_weights({"w=1e-400", "v=-1e-400"}).dump(), R"({"w":0.0,"v":-0.0})");
  EXPECT_THROW(parse_weights({"w=1e400"}), util::Error);
}

// A repeated key takes the last value but keeps its first position ("stars" first, value -4).
// Integer text that fits int64 stays an integer, and one past the maximum becomes a double. "007"
// reads as 7, an empty key is allowed, and exponent text like "1e0" gives a double 1.0.
TEST(AdminNumbers, WeightsKeepIntegersAndFirstPlaces) {
  Json w = parse_weights({"stars=3", "installs=2.5", "stars=-4", "big=9223372036854775807",
                          "bigger=9223372036854775808", "padded=007", "=1", "e=1e0"});
  EXPECT_EQ(
      w.dump(),
      R"({"stars":-4,"installs":2.5,"big":9223372036854775807,"bigger":9.223372036854776e+18,"padded":7,"":1,"e":1.0})");
  EXPECT_TRUE(w["stars"].is_number_integer());
  EXPECT_EQ(parse_weights({}), Json::object());

  // The first bad entry decides the message.
  struct Case {
    std::vector<std::string> entries;
    const char* error;
  };
  std::vector<Case> cases = {
      {{"stars"}, "--set expects key=value, got 'stars'"},
      {{"a=1", "b=x", "c"}, "weight 'b' must be a number, got 'x'"},
      {{"a=b=c"}, "weight 'a' must be a number, got 'b=c'"},
      {{"a=-nan"}, "weight 'a' must be a number, got '-nan'"},
      {{"a= 1"}, "weight 'a' must be a number, got ' 1'"},
  };
  // Each entry splits at its first '=', so "a=b=c" has value "b=c". The first bad entry throws,
  // and later entries are never examined.
  for (const auto& c : cases) {
    try {
      parse_weights(c.entries);
      ADD_FAILURE() << c.error;
    } catch (const util::Error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}
