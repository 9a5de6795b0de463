// The JSON type: key order kept, large objects indexed, deep nesting refused.
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <map>

#include "util/error.hpp"

namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += inner;
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

// The same operations on objects below and above the size where the index
// starts must give the same answers as a plain ordered scan.
TEST(JsonObjects, KeepInsertionOrderAndFindEveryKeyAtAnySize) {
  for (int n : {3, 15, 16, 17, 200}) {
    std::string text = "{";
    for (int i = n; i > 0; --i) text += (i == n ? "\"" : ",\"") + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"3\":\"again\"}";  // a repeated key keeps its place and takes the last value
    Json j = util::parse_json(text);
    ASSERT_EQ(j.size(), static_cast<std::size_t>(n)) << n;
    int expect = n;
    for (const auto& [k, v] : j.items()) EXPECT_EQ(k, std::to_string(expect--)) << n;
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(j.contains(std::to_string(i))) << n << " " << i;
      if (i != 3) {
        EXPECT_EQ(j[std::to_string(i)], i);
      }
    }
    EXPECT_EQ(j["3"], "again");
    EXPECT_FALSE(j.contains("0"));
    EXPECT_EQ(j.find("missing"), j.end());

    // Erasing shifts later entries: every lookup must still land on its key.
    j.erase(std::to_string(n));
    j.erase(std::to_string((n + 1) / 2));
    j.erase(std::next(j.begin(), static_cast<std::ptrdiff_t>(j.size() / 2)), j.end());
    for (auto it = j.begin(); it != j.end(); ++it) EXPECT_EQ(j.find(it.key()), it) << n << " " << it.key();
    j["new"] = true;
    EXPECT_EQ(std::prev(j.end()).key(), "new");
    EXPECT_EQ(j.at("new"), true);

    // Copies and comparisons see the same entries in the same order.
    Json copy = j;
    EXPECT_EQ(copy, j);
    copy.erase("new");
    EXPECT_NE(copy, j);
    EXPECT_FALSE(copy.contains("new"));
    EXPECT_TRUE(j.contains("new"));
  }
}

TEST(JsonObjects, BuiltFromCodeKeepTheirOrder) {
  Json j = {{"zeta", 1}, {"alpha", 2}};
  j["mid"] = 3;
  EXPECT_EQ(util::dump_compact(j), R"({"zeta":1,"alpha":2,"mid":3})");
  std::map<std::string, int> m{{"b", 2}, {"a", 1}};
  EXPECT_EQ(util::dump_compact(Json(m)), R"({"a":1,"b":2})");
  EXPECT_EQ(Json::parse(R"({"b":1,"a":2})").dump(), R"({"b":1,"a":2})");
}

TEST(JsonDepth, NestingBeyondTheLimitIsRefusedWithWhereItStopped) {
  EXPECT_NO_THROW(util::parse_json(nested(util::k_max_json_depth)));
  for (std::size_t depth : {util::k_max_json_depth + 1, std::size_t{100000}}) {
    std::string text = nested(depth);
    // The reader stops just after the opening that goes one level too deep.
    std::size_t column = nested(util::k_max_json_depth + 1, "").size() - (util::k_max_json_depth + 1);
    try {
      util::parse_json(text);
      ADD_FAILURE() << depth;
    } catch (const util::Error& e) {
      EXPECT_EQ(std::string(e.what()), "nesting deeper than 512 levels at line 1, column " + std::to_string(column))
          << depth;
    }
    EXPECT_FALSE(util::try_parse_json(text)) << depth;
  }
}

TEST(JsonErrors, SyntaxErrorsNameLineAndColumn) {
  try {
    util::parse_json("{\n  \"a\": tru }");
    ADD_FAILURE();
  } catch (const util::Error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2, column"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(util::try_parse_json("[1,]"));
  EXPECT_EQ(util::try_parse_json(" [1] \n"), Json::array({1}));
}

}  // namespace
