// The JSON type: key order kept, large objects indexed, deep nesting
// refused; the member getters every reader of a document uses.
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <map>

#include "util/error.hpp"
#include "util/json_keep.hpp"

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

// A member's value stays where it is while the object grows around it:
// moved with its entry, never copied (a large reply copied on every growth
// would be held twice).
TEST(JsonObjects, GrowingMovesValuesInsteadOfCopyingThem) {
  for (int before : {0, 1, 3, 20}) {
    Json obj = Json::object();
    for (int i = 0; i < before; ++i) obj["k" + std::to_string(i)] = i;
    obj["big"] = std::string(1000, 'x');
    const std::string* held = &obj["big"].get_ref<const std::string&>();
    for (int i = 0; i < 100; ++i) obj["more" + std::to_string(i)] = Json::array({i});
    EXPECT_EQ(&obj["big"].get_ref<const std::string&>(), held) << before;
    EXPECT_EQ(obj.size(), static_cast<std::size_t>(before) + 101);
    EXPECT_EQ(obj.begin().key(), before ? "k0" : "big");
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

// Only the named members of an object are built; what the others hold,
// however large or deep, is read past.
TEST(JsonKeeping, OnlyTheNamedMembersOfAnObjectAreBuilt) {
  struct Case {
    std::string text;
    std::vector<std::string> keep;
    std::optional<Json> expected;  // nullopt: not JSON, or too deep where kept
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"big":[{"x":[1,{"y":null}]},"s",true,2.5],"b":{"c":[3]},"z":"t"})",
       {"b", "a"},
       Json::parse(R"({"a":1,"b":{"c":[3]}})")},  // the reply's order, not the list's
      {R"({"big":{"a":1},"a":{"big":2}})", {"a"}, Json::parse(R"({"a":{"big":2}})")},  // only the outermost level
      {R"({"x":1})", {"a"}, Json::object()},
      {R"({"a":1,"a":2})", {"a"}, Json::parse(R"({"a":2})")},
      {R"([{"a":1},{"b":2}])", {"a"}, Json::object()},  // not an object: no members
      {R"("text")", {"a"}, Json::object()},
      {"42", {"a"}, Json::object()},
      {"null", {"a"}, Json::object()},
      {"{}", {"a"}, Json::object()},
      {R"({"skip":)" + nested(100000) + R"(,"a":[]})", {"a"}, Json::parse(R"({"a":[]})")},
      {R"({"a":)" + nested(100000) + "}", {"a"}, std::nullopt},
      {R"({"a":1,"big":[1,2})", {"a"}, std::nullopt},
      {R"({"a":1} x)", {"a"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = util::try_parse_json_keeping(c.text, c.keep);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text.substr(0, 60);
    if (got) {
      EXPECT_EQ(got->dump(), c.expected->dump()) << c.text.substr(0, 60);
    }
  }
}

namespace {

// Writes down every event the filter passes on, as a builder would get them.
struct EventLog {
  std::string events;
  bool add(const std::string& e) {
    events += events.empty() ? e : " " + e;
    return true;
  }
  bool null() { return add("null"); }
  bool boolean(bool v) { return add(v ? "true" : "false"); }
  bool number_integer(Json::number_integer_t v) { return add(std::to_string(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(std::to_string(v)); }
  bool number_float(Json::number_float_t, const std::string& s) { return add(s); }
  bool string(std::string& v) { return add('"' + v + '"'); }
  bool binary(Json::binary_t&) { return add("binary"); }
  bool start_object(std::size_t) { return add("{"); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t) { return add("["); }
  bool end_array() { return add("]"); }
  bool key(std::string& k) { return add(k + ":"); }
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception&) {
    add("error");
    return false;
  }
};

}  // namespace

// What is not kept never reaches the builder: the events it gets are those
// of the kept members alone, and none at all of a value that is not an object.
TEST(JsonKeeping, TheBuilderSeesTheKeptMembersOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> keep;
    std::string events;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"big":[{"x":[1,{"a":null}]},"s",true,2.5],"b":{"c":[3,"d"]},"z":"t"})",
       {"a", "b"},
       R"({ a: 1 b: { c: [ 3 "d" ] } })"},
      {R"({"big":{"a":{"a":1}},"x":[]})", {"a"}, "{ }"},
      {R"({"a":[1.5,false,null]})", {"a"}, "{ a: [ 1.5 false null ] }"},
      {R"([{"a":1},[{"a":2}],"a"])", {"a"}, ""},
      {R"("a")", {"a"}, ""},
      {"7", {"a"}, ""},
      {"true", {"a"}, ""},
      {R"({"a":1,"big":[1,2})", {"a"}, "{ a: 1 error"},
      {R"([1,2)", {"a"}, "error"},
  };
  for (const auto& c : cases) {
    EventLog log;
    util::KeptMembers<EventLog> kept(log, c.keep);
    std::size_t offset = 0;
    util::sax_parse_tracked(c.text, kept, offset);
    EXPECT_EQ(log.events, c.events) << c.text;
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

TEST(JsonGetters, EveryShapeOfDocumentAnswersTheSameWay) {
  const Json doc = Json::parse(R"({"s": "text", "e": "", "n": 3, "t": true, "f": false, "z": null,
                                   "o": {"s": "inner"}, "a": ["x"]})");
  struct Case {
    const char* key;
    bool present;
    std::optional<std::string> text;
    bool flag;
    Json copy;  // member_or with the fallback "none"
  };
  const Case cases[] = {
      {"s", true, "text", false, "text"},
      {"e", true, "", false, ""},
      {"n", true, std::nullopt, false, 3},
      {"t", true, std::nullopt, true, true},
      {"f", true, std::nullopt, false, false},
      {"z", true, std::nullopt, false, nullptr},
      {"o", true, std::nullopt, false, Json{{"s", "inner"}}},
      {"missing", false, std::nullopt, false, "none"},
  };
  const std::optional<Json> held = doc;
  for (const auto& c : cases) {
    EXPECT_EQ(util::member(doc, c.key) != nullptr, c.present) << c.key;
    EXPECT_EQ(util::member(&doc, c.key), util::member(doc, c.key)) << c.key;
    EXPECT_EQ(util::member(held, c.key) != nullptr, c.present) << c.key;
    EXPECT_EQ(util::string_at(doc, c.key), c.text) << c.key;
    EXPECT_EQ(util::is_text(util::member(doc, c.key)), c.text.has_value()) << c.key;
    EXPECT_EQ(util::string_at(&doc, c.key), c.text) << c.key;
    EXPECT_EQ(util::flag_at(doc, c.key), c.flag) << c.key;
    EXPECT_EQ(util::member_or(doc, c.key, "none"), c.copy) << c.key;
  }
  EXPECT_EQ(util::member_or(doc, "missing"), nullptr);
  EXPECT_EQ(util::string_at(util::member(doc, "o"), "s"), "inner");
  // Anything that is not an object has no members.
  for (const Json& other : {Json(nullptr), Json("s"), Json::array({"s"}), Json(1)}) {
    EXPECT_EQ(util::member(other, "s"), nullptr) << other;
    EXPECT_EQ(util::string_at(other, "s"), std::nullopt) << other;
    EXPECT_FALSE(util::flag_at(other, "s")) << other;
    EXPECT_EQ(util::member_or(other, "s"), nullptr) << other;
  }
  const Json* none = nullptr;
  EXPECT_EQ(util::member(none, "s"), nullptr);
  EXPECT_EQ(util::string_at(none, "s"), std::nullopt);
  EXPECT_EQ(util::member(std::optional<Json>(), "s"), nullptr);
}

}  // namespace
