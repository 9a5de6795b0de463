// The envelope printer and the command endings, in-process: members and
// their order, streams, hint merging and the exits.
#include "output/output.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "registry_test.hpp"
#include "terminal_text.hpp"

#include "util/error.hpp"
#include "util/exit.hpp"

namespace {

// The text a run wrote to standard output and to standard error.
struct Printed {
  std::string out, err;
};

// Runs `fn` with the given output mode and captures both streams.
template <class Fn> Printed capture(bool json, Fn fn) {
  // JSON_MODE is process-wide, so the caller's mode is saved here and put back after `fn`;
  // otherwise one test's mode would carry into the tests that run after it.
  bool before = output::JSON_MODE.load();
  output::JSON_MODE.store(json);
  // Both streams are captured before `fn` runs, so a test can also check that nothing reached the
  // stream it did not expect.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  Printed p{testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  output::JSON_MODE.store(before);
  return p;
}

using testsupport::codes;

// The expected text shows that members keep insertion order ("b" before "a") and that an empty
// hint list leaves out the "hints" member entirely.
TEST(Envelope, JsonModeMembersInOrderAndNoEmptyHints) {
  auto p = capture(true, [] { output::print_envelope("ok", Json{{"b", 1}, {"a", 2}}, {}, false); });
  EXPECT_EQ(p.out, "{\n  \"status\": \"ok\",\n  \"data\": {\n    \"b\": 1,\n    \"a\": 2\n  }\n}\n");
  EXPECT_EQ(p.err, "");

  // With the last argument true, the whole envelope goes to stderr and stdout stays empty; null
  // data is still written as "data": null.
  p = capture(true, [] { output::print_envelope("error", nullptr, {hints::Hint::warn("X", "m")}, true); });
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "{\n  \"status\": \"error\",\n  \"data\": null,\n  \"hints\": [\n    {\n      \"level\": \"warn\",\n"
                   "      \"code\": \"X\",\n      \"message\": \"m\"\n    }\n  ]\n}\n");
}

// The envelope is written as it is produced, in blocks: what arrives is
// exactly the pretty form, also for a document far larger than one block,
// with invalid UTF-8 replaced.
TEST(Envelope, LargeDocumentsArePrintedWhole) {
  // Twenty thousand small objects make the pretty form larger than a megabyte, and the final
  // string with byte 0xFF checks that the replacement of invalid UTF-8 holds across blocks.
  Json big = Json::array();
  for (int i = 0; i < 20000; ++i) big.push_back(Json{{"id", i}, {"title", "item " + std::to_string(i)}});
  big.push_back(std::string("bad \xFF byte"));
  // All four combinations of mode and stream are checked; in human mode only the data is printed,
  // without the status and data wrapper.
  for (bool json : {true, false}) {
    for (bool to_stderr : {false, true}) {
      auto p = capture(json, [&] { output::print_envelope("ok", big, {}, to_stderr); });
      Json env = Json::object();
      env["status"] = "ok";
      env["data"] = big;
      // The expected text comes from the same pretty writer, so the printer must add nothing after
      // it but one newline.
      std::string want = util::dump_pretty(json ? env : big) + "\n";
      // This guards the test itself: if the document fit in one block, the test would not reach
      // the block logic.
      EXPECT_GT(want.size(), 1000000u);
      EXPECT_EQ(to_stderr ? p.err : p.out, want) << json << to_stderr;
      EXPECT_EQ(to_stderr ? p.out : p.err, "");
    }
  }
}

// For a person, the DEL and C1 controls the JSON writer leaves in strings
// are escaped too, in every block of a large document.
TEST(Envelope, LargeDocumentsForPeopleAreEscapedInEveryBlock) {
  using testsupport::k_hostile_text;
  Json big = Json::array();
  for (int i = 0; i < 20000; ++i) big.push_back(Json{{"id", i}, {"title", k_hostile_text}});
  auto p = capture(false, [&] { output::print_envelope("ok", big, {}, false); });
  // `as_json` is the title as the JSON writer shows it, quoted; in `pretty` each title appears in
  // exactly that form, so it can be found and replaced.
  const std::string pretty = util::dump_pretty(big) + "\n";
  const std::string as_json = util::dump_compact(Json(k_hostile_text));
  const std::string shown = '"' + testsupport::k_hostile_shown + '"';
  std::string want;
  std::size_t from = 0;
  // Each pass copies the untouched text between the previous match and this one, then the
  // person-facing form; `from` moves past the match so the next search starts after it.
  for (auto at = pretty.find(as_json); at != std::string::npos; at = pretty.find(as_json, from)) {
    want.append(pretty, from, at - from).append(shown);
    from = at + as_json.size();
  }
  // The text after the last title, including the closing bracket and newline.
  want.append(pretty, from);
  EXPECT_GT(want.size(), 1000000u);
  EXPECT_EQ(p.out, want);
  // Beyond matching the expected text exactly, the output must contain no unescaped control byte
  // at all.
  EXPECT_EQ(testsupport::first_raw_control(p.out), std::nullopt);
}

// In human mode, null data prints nothing, while empty objects, arrays and strings still print
// their JSON form; with `to_stderr` the data moves to stderr.
TEST(Envelope, HumanModePrintsDataThenHintsOnStderr) {
  struct Case {
    Json data;
    bool to_stderr;
    std::string out, err;
  };
  std::vector<Case> cases = {
      {nullptr, false, "", ""},
      {Json::object(), false, "{}\n", ""},
      {Json::array(), false, "[]\n", ""},
      {Json(""), false, "\"\"\n", ""},
      {Json{{"k", "v"}}, true, "", "{\n  \"k\": \"v\"\n}\n"},
  };
  for (const auto& c : cases) {
    auto p = capture(false, [&] { output::print_envelope("ok", c.data, {}, c.to_stderr); });
    EXPECT_EQ(p.out, c.out) << c.data.dump();
    EXPECT_EQ(p.err, c.err) << c.data.dump();
  }

  // The status word is not shown to a person; the data goes to stdout and the hints go to stderr,
  // a warning as "warning [code]:", its action on an indented "->" line, and info as "hint
  // [code]:".
  auto p = capture(false, [] {
    output::print_envelope("unavailable", Json{{"x", 1}},
                           {hints::Hint::warn("A", "first").with_action("do"), hints::Hint::info("B", "second")},
                           false);
  });
  EXPECT_EQ(p.out, "{\n  \"x\": 1\n}\n");
  EXPECT_EQ(p.err, "warning [A]: first\n  -> do\nhint [B]: second\n");
}

// Result order: the caller's TRUNCATED_LIST ("mine") first, then the body's two X hints, which are
// kept even though they share a code.
TEST(Envelope, EmitKeepsCallerHintsFirstAndDropsCatalogRepeats) {
  // The body's own hints reach the catalog; its TRUNCATED_LIST gives way to
  // the caller's, and its two X hints are not compared with each other.
  Json body = {{"hints",
                {{{"code", "TRUNCATED_LIST"}, {"message", "server"}},
                 {{"code", "X"}, {"message", "x1"}},
                 {{"code", "X"}, {"message", "x2"}}}}};
  auto p = capture(true, [&] { output::emit(body, {hints::Hint::info("TRUNCATED_LIST", "mine")}); });
  auto env = Json::parse(p.out);
  EXPECT_EQ(env["status"], "ok");
  // `codes` lists the envelope's hint codes in order.
  EXPECT_EQ(codes(env), (std::vector<std::string>{"TRUNCATED_LIST", "X", "X"}));
  EXPECT_EQ(env["hints"][0]["message"], "mine");
}

// error_hints for 404 puts its own NOT_FOUND first and drops the server's hint with that code, so
// exactly one NOT_FOUND remains; the server's other hints follow in their order.
TEST(Envelope, ErrorHintsPutTheErrorMapFirst) {
  Json body = {{"error", "gone"},
               {"hints",
                {{{"code", "B"}, {"message", "b"}},
                 {{"code", "NOT_FOUND"}, {"message", "server's"}},
                 {{"code", "C"}, {"message", "c"}}}}};
  auto hints = output::error_hints(404, body);
  std::vector<std::string> got;
  for (const auto& h : hints) got.push_back(h.code);
  // This stops here if fewer than three came back, so the slice of the last two below cannot start
  // before the beginning.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(std::count(got.begin(), got.end(), "NOT_FOUND"), 1);
  EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()), (std::vector<std::string>{"B", "C"}));
  for (const auto& h : hints) {
    if (h.code == "NOT_FOUND") {
      // The NOT_FOUND that remains is the one from the error map, not the server's.
      EXPECT_NE(h.message, "server's");
    }
  }
}

// A 404 counts as "not deployed" only when the body is not an object holding a "code" key: an
// array containing "code" still counts, while a "code" that is null does not.
TEST(Envelope, NotDeployedIsA404WithoutCode) {
  struct Case {
    std::uint16_t status;
    Json body;
    bool not_deployed;
  };
  std::vector<Case> cases = {
      {404, Json{{"error", "no route"}}, true},
      {404, Json{{"status", 404}}, true},
      {404, Json{{"raw", "<html>"}}, true},
      {404, Json::array({"code"}), true},
      {404, nullptr, true},
      {404, Json{{"code", nullptr}}, false},
      {404, Json{{"error", "x"}, {"code", "PAGE_NOT_FOUND"}}, false},
      {405, Json{{"error", "x"}}, false},
      {200, Json::object(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(output::is_not_deployed(c.status, c.body), c.not_deployed) << c.status << " " << c.body.dump();
}

// Runs an ending with exits captured: what it printed and the exit status
// it asked for (none when it returned).
struct Ended {
  // `exit` stays empty when the ending returned normally.
  Printed printed;
  std::optional<int> exit;
};
template <class Fn> Ended end_with(bool json, Fn fn) {
  Ended e;
  // With exits captured, an ending that asks to exit throws util::ExitRequest. It is caught inside
  // `capture`, so the streams and the mode are still restored.
  util::capture_exits(true);
  e.printed = capture(json, [&] {
    try {
      fn();
    } catch (const util::ExitRequest& x) {
      e.exit = x.status;
    }
  });
  // This is turned off again so that later code, and the death tests below, really exit.
  util::capture_exits(false);
  return e;
}

// The expected codes show the differences: emit_after_catalog puts catalog, page and caller hints
// in that order; emit_error_with replaces the reply's own hints with the caller's; emit_error
// keeps the reply's hints after REQUEST_REJECTED.
TEST(Endings, NamedEndingsKeepTheirStreamStatusWordExitAndHintOrder) {
  // A reply without "code": its own hints show up only through emit_error.
  const Json reply = {{"error", "it is a draft"}, {"hints", {{{"code", "SERVER"}, {"message", "s"}}}}};
  const Json page = {{"code", "BREADCRUMBS_AVAILABLE"}, {"hints", {{{"code", "SERVER"}, {"message", "s"}}}}};
  const auto mine = hints::Hint::info("MINE", "m");
  struct Case {
    const char* name;
    std::function<void()> end;
    const char* status;
    bool on_stderr;
    std::optional<int> exit;
    std::vector<std::string> codes;
  };
  std::vector<Case> cases = {
      {"unavailable",
       [&] {
         output::unavailable(Json{{"verb", "v"}}, {mine});
       },
       "unavailable",
       false,
       std::nullopt,
       {"MINE"}},
      {"after the catalog",
       [&] { output::emit_after_catalog(page, {mine}, "me/p"); },
       "ok",
       false,
       std::nullopt,
       {"BREADCRUMBS_AVAILABLE", "SERVER", "MINE"}},
      {"summary",
       [&] {
         output::emit_summary(Json{{"count", 2}}, "2 done", {mine});
       },
       "ok",
       false,
       std::nullopt,
       {"MINE"}},
      {"error with extra hints",
       [&] { output::emit_error_with(400, reply, {mine}); },
       "error",
       true,
       1,
       {"REQUEST_REJECTED", "MINE"}},
      {"error", [&] { output::emit_error(400, reply); }, "error", true, 1, {"REQUEST_REJECTED", "SERVER"}},
  };
  // Each ending is run in JSON mode, so its stream can be parsed as one envelope.
  for (const auto& c : cases) {
    Ended e = end_with(true, c.end);
    EXPECT_EQ(e.exit, c.exit) << c.name;
    const std::string& text = c.on_stderr ? e.printed.err : e.printed.out;
    // The stream the ending did not use must stay completely empty.
    EXPECT_EQ(c.on_stderr ? e.printed.out : e.printed.err, "") << c.name;
    Json env = Json::parse(text);
    EXPECT_EQ(env["status"], c.status) << c.name;
    EXPECT_EQ(codes(env), c.codes) << c.name;
    if (c.on_stderr) {
      // Error endings wrap the reply unchanged as "response", next to the HTTP status.
      EXPECT_EQ(env["data"], Json({{"http_status", 400}, {"response", reply}})) << c.name;
    }
  }
}

// The catalog hint gets a "cmd" built from the page path "me/p"; with no page hints and no caller
// hints, it is the only hint.
TEST(Endings, AfterTheCatalogNamesThePageInTheCatalogsCommands) {
  Json page = {{"code", "BREADCRUMBS_AVAILABLE"}};
  auto e = end_with(true, [&] { output::emit_after_catalog(page, {}, "me/p"); });
  Json env = Json::parse(e.printed.out);
  EXPECT_EQ(env["hints"][0]["cmd"], "vorn-wiki breadcrumb list me/p");
  EXPECT_EQ(env["hints"].size(), 1u);
}

// For a person, only the summary line goes to stdout, with hints on stderr; in JSON mode the data
// is printed in place of the line, and stderr stays empty.
TEST(Endings, SummaryIsOneLineForPeopleAndTheEnvelopeForPrograms) {
  auto ending = [] { output::emit_summary(Json{{"count", 2}}, "2 done", {hints::Hint::info("MINE", "m")}); };
  auto human = end_with(false, ending);
  EXPECT_EQ(human.printed.out, "2 done\n");
  EXPECT_EQ(human.printed.err, "hint [MINE]: m\n");
  auto json = end_with(true, ending);
  EXPECT_EQ(Json::parse(json.printed.out)["data"], Json({{"count", 2}}));
  EXPECT_EQ(json.printed.err, "");
}

// Registry text reaches a person escaped wherever human output shows it
// (hint lines, the summary line, the printed data and the error line),
// clean text as it came, and JSON mode carries it unchanged.
TEST(Endings, RegistryTextCannotActOnTheTerminal) {
  using testsupport::k_clean_text;
  using testsupport::k_hostile_text;
  using testsupport::occurrences;
  // The same text goes into the error and into the hint's message, action and command, so each
  // place it is shown can be counted.
  auto reply = [](const std::string& t) {
    return Json{{"error", t}, {"hints", {{{"code", "SRV"}, {"message", t}, {"action", t}, {"cmd", t}}}}};
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> end;
    std::size_t in_lines;  // times the text shows in hint lines and the summary line
    std::size_t in_data;   // times it shows inside the printed data
  };
  const std::vector<Case> cases = {
      {"error reply", [&](const std::string& t) { output::emit_error(400, reply(t)); }, 4, 4},
      {"error reply explained", [&](const std::string& t) { output::emit_error_with(400, reply(t), {}); }, 1, 4},
      {"error line",
       [](const std::string& t) {
         output::print_error_and_exit(util::Error("GET /x", util::Error("GET /x returned 500: " + t)));
       },
       0, 1},
      {"success with registry hints",
       [&](const std::string& t) {
         Json body = reply(t);
         body.erase("error");
         body["title"] = t;
         output::emit(std::move(body));
       },
       3, 4},
      {"summary",
       [](const std::string& t) {
         output::emit_summary(Json{{"name", t}}, "installed " + t, {hints::Hint::warn("W", t)});
       },
       2, 0},
      {"unavailable",
       [](const std::string& t) {
         output::unavailable(Json{{"verb", t}}, {hints::Hint::warn("ENDPOINT_NOT_YET_AVAILABLE", t)});
       },
       1, 1},
  };
  // This is clean text as it appears inside printed JSON data: the compact string form with its
  // enclosing quotes removed, keeping whatever the writer escapes.
  std::string clean_in_data = util::dump_compact(Json(k_clean_text));
  clean_in_data = clean_in_data.substr(1, clean_in_data.size() - 2);
  for (const auto& c : cases) {
    auto hostile = end_with(false, [&] { c.end(k_hostile_text); }).printed;
    EXPECT_EQ(testsupport::first_raw_control(hostile.out), std::nullopt) << c.name << ": " << hostile.out;
    EXPECT_EQ(testsupport::first_raw_control(hostile.err), std::nullopt) << c.name << ": " << hostile.err;
    // Hostile text is shown in the same escaped form in lines and in data, so both counts add up
    // here.
    EXPECT_EQ(occurrences(hostile.out + hostile.err, testsupport::k_hostile_shown), c.in_lines + c.in_data) << c.name;

    auto clean = end_with(false, [&] { c.end(k_clean_text); }).printed;
    // Clean text appears as it came in lines, and in the writer's string form inside data;
    // counting both shows that nothing else was escaped.
    EXPECT_EQ(occurrences(clean.out + clean.err, k_clean_text), c.in_lines) << c.name;
    EXPECT_EQ(occurrences(clean.out + clean.err, clean_in_data), c.in_data) << c.name;

    // In JSON mode the envelope goes to whichever stream the ending chose, and the hostile text
    // must come back from parsing unchanged.
    auto json = end_with(true, [&] { c.end(k_hostile_text); }).printed;
    const std::string& doc = json.out.empty() ? json.err : json.out;
    Json env = Json::parse(doc);
    EXPECT_TRUE(testsupport::holds_text(env, k_hostile_text)) << c.name;
    EXPECT_EQ(doc, util::dump_pretty(env) + "\n") << c.name;  // the JSON writer's own form, nothing escaped after it
  }

  // Clean text is printed exactly as the data's pretty form and the hint's rendering.
  Json data = {{"k", k_clean_text}};
  // This combines a warning, an action and a command, so every part of the hint's human rendering
  // is checked.
  auto hint = hints::Hint::warn("X", k_clean_text).with_action(k_clean_text).with_cmd(k_clean_text);
  auto p = capture(false, [&] { output::print_envelope("ok", data, {hint}, false); });
  EXPECT_EQ(p.out, util::dump_pretty(data) + "\n");
  EXPECT_EQ(p.err, hint.render_human() + "\n");
}

using EndingsDeathTest = ::testing::Test;

// The regular expressions are matched against the child's stderr, so each error envelope must be
// written there, with exit status 1.
TEST_F(EndingsDeathTest, ErrorEndingsExitWithStatus1OnStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests leave HTTP threads behind
  // Under the threadsafe style the child reruns this test from the start, so it sets JSON mode as
  // well before each statement.
  output::JSON_MODE.store(true);
  EXPECT_EXIT(output::emit_error(404, Json{{"error", "nope"}}), ::testing::ExitedWithCode(1),
              "\"http_status\": 404,\n    \"response\": \\{\n      \"error\": \"nope\"");
  EXPECT_EXIT(output::fail(Json{{"why", "local"}}, {}), ::testing::ExitedWithCode(1), "\"why\": \"local\"");
  // The printed error joins the context and the inner message with ": ", and the hints include
  // NOT_AUTHENTICATED.
  EXPECT_EXIT(output::print_error_and_exit(util::Error("GET /x", util::Error("GET /x returned 401: no"))),
              ::testing::ExitedWithCode(1), "\"error\": \"GET /x: GET /x returned 401: no\".*NOT_AUTHENTICATED");
  // This resets the global mode to human for the tests that follow.
  output::JSON_MODE.store(false);
}

}  // namespace
