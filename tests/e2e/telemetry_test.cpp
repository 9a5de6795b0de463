// The once-a-day usage report, observed from outside: requests the fake
// registry received, the stamp file, and how long the process took.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_runner.hpp"
#include "fake_registry.hpp"

using testsupport::FakeRegistry;
using testsupport::Recorded;
using testsupport::Reply;
using testsupport::Sandbox;

using testsupport::slurp;

namespace {

std::uint64_t today() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(s.count()) / 86400;
}

struct Telemetry : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  void SetUp() override {
    sb.env["VORN_REZO_NO_TELEMETRY"] = "";  // present but not an opt-out
    sb.registry(reg.url());
    sb.env["VORN_REZO_TOKEN"] = "tok-123";
  }
  std::filesystem::path stamp() const { return sb.config_file().parent_path() / "telemetry-stamp.json"; }
  std::size_t events() const {
    std::size_t n = 0;
    for (const auto& r : reg.requests()) n += r.target == "/api/telemetry";
    return n;
  }
};

TEST_F(Telemetry, ReportsOncePerDayAndRegistry) {
  reg.on("POST", "/api/telemetry", Reply::json(200, {{"ok", true}}));
  for (int i = 0; i < 2; ++i) {
    auto r = sb.run({"config", "path", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_json()["data"]["config_path"], sb.config_file().string());  // output untouched
    EXPECT_EQ(r.err, "");
  }
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"owner":"vorn","page_slug":"vorn-wiki-cli","event_type":"invoke"})");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-123");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].header("x-vorn-platform"), "linux-x64");
  const std::string day = std::to_string(today());
  EXPECT_EQ(slurp(stamp()), "{\"" + reg.url() + "\":" + day + "}");

  // The same registry written with a trailing "/" shares the entry...
  sb.registry(reg.url() + "/");
  ASSERT_EQ(sb.run({"config", "path"}).status, 0);
  EXPECT_EQ(events(), 1u);

  // ...another registry gets its own report and its own key, appended.
  FakeRegistry other;
  other.on("POST", "/api/telemetry", Reply::empty(204));
  sb.registry(other.url());
  ASSERT_EQ(sb.run({"config", "path"}).status, 0);
  EXPECT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(slurp(stamp()), "{\"" + reg.url() + "\":" + day + ",\"" + other.url() + "\":" + day + "}");
}

TEST_F(Telemetry, OptOutsAndMissingTokenSendNothingAndWriteNoStamp) {
  reg.allow_unexpected();
  struct Case {
    std::map<std::string, std::string> env;
    bool drop_token;
  };
  std::vector<Case> cases = {
      {{{"VORN_REZO_NO_TELEMETRY", "yes"}}, false},
      {{{"VORN_REZO_NO_TELEMETRY", "1"}}, false},
      {{{"DO_NOT_TRACK", "1"}}, false},
      {{{"DO_NOT_TRACK", "true"}}, false},
      {{}, true},
  };
  for (const auto& c : cases) {
    Sandbox s;
    s.registry(reg.url());
    s.env = sb.env;
    for (const auto& [k, v] : c.env) s.env[k] = v;
    if (c.drop_token) s.env.erase("VORN_REZO_TOKEN");
    auto r = s.run({"config", "path"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(s.config_file().parent_path() / "telemetry-stamp.json"));
  }
  EXPECT_EQ(reg.requests().size(), 0u);
}

TEST_F(Telemetry, OptOutValuesAreCaseSensitive) {
  reg.on("POST", "/api/telemetry", Reply::json(200, Json::object()));
  sb.env["DO_NOT_TRACK"] = "TRUE";
  ASSERT_EQ(sb.run({"config", "path"}).status, 0);
  EXPECT_EQ(events(), 1u);
}

namespace {

// How long `args` takes with the usage report switched off.
double without_report(testsupport::Sandbox& sb, const std::vector<std::string>& args) {
  std::string saved = sb.env["VORN_REZO_NO_TELEMETRY"];
  sb.env["VORN_REZO_NO_TELEMETRY"] = "1";
  double seconds = sb.run(args).seconds;
  sb.env["VORN_REZO_NO_TELEMETRY"] = saved;
  return seconds;
}

}  // namespace

TEST_F(Telemetry, HangingReportDelaysTheExitBoundedlyAndIsNotRetried) {
  reg.on("POST", "/api/telemetry", [](const Recorded&) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return Reply::json(200, Json::object());
  });
  // Times are compared with the same command run without a report in the
  // same test, so a slow or loaded machine moves both alike.
  double baseline = without_report(sb, {"config", "path", "--json"});
  auto r = sb.run({"config", "path", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out_json()["status"], "ok");
  EXPECT_EQ(r.err, "");
  EXPECT_GE(r.seconds, 1.2);             // it did wait for the report...
  EXPECT_LT(r.seconds, baseline + 4.5);  // ...but not for the whole 5 s hang

  // The day was stamped before sending: a second run sends nothing.
  r = sb.run({"config", "path"});
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(r.seconds, baseline + 1.0);
  EXPECT_EQ(events(), 1u);
}

TEST_F(Telemetry, CommandErrorsKeepTheirStatusAndImmediateExitsDoNotWait) {
  reg.on("POST", "/api/telemetry", [](const Recorded&) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return Reply::json(200, Json::object());
  });
  reg.on("GET", "/health", Reply::json(500, {{"error", "down"}}));
  double baseline = without_report(sb, {"health", "--json"});
  auto r = sb.run({"health", "--json"});  // ends through the immediate error exit
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["http_status"], 500);
  EXPECT_LT(r.seconds, baseline + 1.0);  // the 1.5 s wait was skipped

  // A returned error waits like a success, then exits 1 with its envelope.
  std::filesystem::remove(stamp());
  std::filesystem::create_directories(sb.config_file().parent_path());
  std::ofstream(sb.config_file()) << "{\"aliases\": {}}";
  r = sb.run({"alias", "rm", "nope", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_json()["data"]["error"], "no alias named 'nope'");
  EXPECT_GE(r.seconds, 1.2);
  EXPECT_LT(r.seconds, baseline + 4.5);
}

TEST_F(Telemetry, UntrustedHostWarnsForBothClientsAndSendsNoToken) {
  FakeRegistry untrusted("127.0.0.2");
  untrusted.on("GET", "/health", Reply::json(200, {{"ok", true}}));
  untrusted.on("POST", "/api/telemetry", Reply::json(200, Json::object()));
  sb.registry(untrusted.url());
  auto r = sb.run({"health", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning = "warning: registry host '127.0.0.2' is not a trusted Vorn host";
  auto first = r.err.find(warning);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(warning, first + 1), std::string::npos) << r.err;
  auto reqs = untrusted.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& q : reqs) EXPECT_FALSE(q.has_header("authorization")) << q.target;
}

}  // namespace
