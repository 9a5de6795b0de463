// Text the registry sends, as verbs print it: escaped for a person, as it
// came in JSON mode.
#include "pkg_install_fixture.hpp"
#include "terminal_text.hpp"

using namespace install_fixture;

namespace {

// Adds a helper that writes the installed record used by the update case.
struct TerminalText : InstallTest {
  // A prefix where acme/pin's dependency conflicts and acme/tool has an update.
  void installed_before_update() {
    // acme/pin depends on acme/dep ^1, so the resolve handler below can answer its request with a
    // conflict.
    write(prefix() / ".installed.json", R"({
      "acme/tool": {"version": "1.0.0", "owner": "acme", "slug": "tool"},
      "acme/pin": {"version": "1.0.0", "owner": "acme", "slug": "pin", "dependencies": {"acme/dep": "^1"}}
    })");
  }
};

}  // namespace

// Each case runs three times: with hostile text in person mode, with hostile text in JSON mode,
// and with clean text in person mode.
TEST_F(TerminalText, VerbsEscapeRegistryTextForPeopleOnly) {
  using testsupport::k_clean_text;
  using testsupport::k_hostile_text;
  auto tool = package("acme", "tool", "1.2.0");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    bool in_line;  // a hint or summary line shows the text; else only the printed data does
    // script registers registry replies that carry the text it is given.
    std::function<void(const std::string&)> script;
  };
  const std::vector<Case> cases = {
      {"error reply",
       {"health"},
       1,
       true,
       [&](const std::string& t) {
         reg.on("GET", "/health",
                Reply::json(400,
                            {{"error", t}, {"hints", {{{"code", "SRV"}, {"message", t}, {"action", t}, {"cmd", t}}}}}));
       }},
      {"error line",
       {"pkg", "dist-tag", "ls", "acme/tool"},
       1,
       false,
       [&](const std::string& t) {
         reg.on("GET", "/api/packages/acme/tool/dist-tags", Reply::json(500, {{"error", t}}));
       }},
      {"success with registry hints",
       {"health"},
       0,
       true,
       [&](const std::string& t) {
         reg.on("GET", "/health", Reply::json(200, {{"status", t}, {"hints", {{{"code", "SRV"}, {"message", t}}}}}));
       }},
      {"summary",
       {"pkg", "update"},
       0,
       true,
       [&](const std::string& t) {
         installed_before_update();
         serve(tool);
         serve_key();
         // t is captured by value because the handler runs after script has returned. Requests
         // that mention acme/pin get a 409 whose conflict lists t as a spec; all other requests
         // resolve to tool.
         reg.on("POST", "/api/packages/resolve", [&, t](const testsupport::Recorded& req) {
           if (req.body.find("acme/pin") != std::string::npos)
             return Reply::json(409, {{"conflicts", {{{"slug", "acme/dep"}, {"allSpecs", {"^1", t}}}}}});
           return Reply::json(200, {{"resolved", Json::array({tool.entry()})}});
         });
       }},
  };
  for (const auto& c : cases) {
    // In person mode no raw control character may appear, and the escaped form k_hostile_shown
    // must be printed.
    c.script(k_hostile_text);
    auto human = sb.run_here(c.words);
    EXPECT_EQ(human.status, c.status) << c.name << ": " << human.err;
    EXPECT_EQ(testsupport::first_raw_control(human.out), std::nullopt) << c.name << ": " << human.out;
    EXPECT_EQ(testsupport::first_raw_control(human.err), std::nullopt) << c.name << ": " << human.err;
    EXPECT_NE((human.out + human.err).find(testsupport::k_hostile_shown), std::string::npos) << c.name;

    // The script runs again before every run, so the update case starts from the same installed
    // record and replies each time.
    c.script(k_hostile_text);
    auto words = c.words;
    words.push_back("--json");
    auto json = sb.run_here(words);
    EXPECT_EQ(json.status, c.status) << c.name << ": " << json.err;
    // Success envelopes go to stdout and error envelopes to stderr; the hostile text must survive
    // unchanged somewhere in that document.
    const std::string& doc = c.status == 0 ? json.out : json.err;
    EXPECT_TRUE(testsupport::holds_text(Json::parse(doc), k_hostile_text)) << c.name << ": " << doc;

    // Clean text shows in a person's output as it came (inside the data, in the JSON writer's form).
    c.script(k_clean_text);
    auto clean = sb.run_here(c.words);
    EXPECT_EQ(clean.status, c.status) << c.name << ": " << clean.err;
    // dump_compact returns a quoted JSON string; dropping the first and last characters leaves the
    // escaped text as it appears inside printed data.
    std::string as_data = util::dump_compact(Json(k_clean_text));
    as_data = as_data.substr(1, as_data.size() - 2);
    const std::string shown = clean.out + clean.err;
    // Cases with a hint or summary line must show the raw text; the others show it only in that
    // JSON-escaped form.
    EXPECT_NE(shown.find(c.in_line ? k_clean_text : as_data), std::string::npos) << c.name << ": " << shown;
    // Clears the replies and recorded requests so the next case starts empty.
    reg.reset();
  }
}
