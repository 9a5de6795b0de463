// The registry client in-process against the fake registry: reply bodies,
// error texts, method checks, the token gate and header validity.
#include "client/rezo_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "client/host.hpp"
#include "commands/request.hpp"
#include "fake_registry.hpp"
#include "raw_server.hpp"
#include "util/error.hpp"

using client::RezoClient;
using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

// Sets environment variables for one test and puts the old values back.
class ClientEnvGuard {
public:
  // Records each listed variable's current value in saved_ and then removes it, so a test starts
  // with no token, registry, trust list, proxy or CGI marker inherited from the shell that runs
  // the tests.
  ClientEnvGuard() {
    for (const char* name :
         {"VORN_REZO_TRUSTED_REGISTRY_HOSTS", "RADARAV_TRUSTED_REGISTRY_HOSTS", "VORN_REZO_TOKEN", "RADARAV_TOKEN",
          "VORN_REZO_REGISTRY", "RADARAV_REGISTRY", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
          "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
      const char* v = std::getenv(name);
      // A variable that is set but empty is saved as an empty string, not as nullopt, so the
      // destructor sets it again rather than leaving it unset.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
  }
  // Visits each name the constructor recorded and puts back its original state, whatever set() or
  // unset() did to it in between: a saved value is written with overwrite, and an absent one is
  // removed.
  ~ClientEnvGuard() {
    for (const auto& [name, v] : saved_) {
      if (v)
        setenv(name.c_str(), v->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // set and unset change the live environment without touching saved_, so the value from before
  // the test is still what the destructor restores.
  void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  void unset(const char* name) { unsetenv(name); }

private:
  // Maps each guarded variable name to its value at construction; nullopt means it was unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Builds a Config with only the registry URL and token. The default "tok-1" is the value the
// Authorization checks expect as "Bearer tok-1"; passing nullopt models a user with no token
// configured.
config::Config config_for(const std::string& url, std::optional<std::string> token = "tok-1") {
  config::Config cfg;
  cfg.registry_url = url;
  cfg.api_token = std::move(token);
  return cfg;
}

// Builds a client and returns what it wrote on standard error.
RezoClient build(const config::Config& cfg, std::string& err) {
  // Capture starts before from_config so any trust warning lands in err. The catch branch collects
  // the capture too, so capture is ended before the exception propagates.
  testing::internal::CaptureStderr();
  try {
    RezoClient c = RezoClient::from_config(cfg);
    err = testing::internal::GetCapturedStderr();
    return c;
  } catch (...) {
    err = testing::internal::GetCapturedStderr();
    throw;
  }
}

// Runs fn and returns the message of a util::Error it throws, or "(no error)" if it returns
// normally. Exceptions of other types propagate to the test.
std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const util::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// The table shows the rules: an empty body becomes {"status": N} whatever N is. A body that is
// exactly one JSON value, with trailing whitespace allowed ("42 \n" gives 42), becomes that value.
// Anything else, including trailing text after a valid object or a lone newline, is wrapped as
// {"raw": body}, with the ill-formed byte replaced as the expected text shows.
TEST(BodyToJson, EveryBodyBecomesOneValue) {
  struct Case {
    std::uint16_t status;
    std::string body;
    Json expected;
  };
  std::vector<Case> cases = {
      {204, "", Json{{"status", 204}}},
      {404, "", Json{{"status", 404}}},
      {200, "\n", Json{{"raw", "\n"}}},
      {200, "null", Json(nullptr)},
      {200, "[1,\"a\"]", Json::array({1, "a"})},
      {200, "\"s\"", Json("s")},
      {200, "42 \n", Json(42)},
      {200, "{\"b\":1} x", Json{{"raw", "{\"b\":1} x"}}},
      {200, "<html>", Json{{"raw", "<html>"}}},
      {200, "bad \xFF byte", Json{{"raw", "bad \xEF\xBF\xBD byte"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(client::body_to_json(c.status, c.body), c.expected) << c.body;

  // Objects keep the body's key order.
  EXPECT_EQ(client::body_to_json(200, "{\"z\":1,\"a\":2}").dump(), "{\"z\":1,\"a\":2}");
}

// A 404 with an empty body is returned as an ordinary result and not thrown: send_raw gives back
// the status and the status-wrapped body, and callers judge it.
TEST(ClientSend, NonSuccessStatusIsNotJudged) {
  ClientEnvGuard env;
  FakeRegistry reg;
  reg.on("GET", "/e", Reply::empty(404));
  std::string err;
  RezoClient c = build(config_for(reg.url()), err);

  // nullopt means the request has no body at all, as distinct from an empty JSON object.
  auto r = c.send_raw("GET", "/e", std::nullopt);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, Json({{"status", 404}}));
}

// A request without a body that a server expects one for still states its
// length, so the server neither waits for a body nor refuses it.
TEST(ClientSendRaw, BodylessRequestsStateTheirLength) {
  ClientEnvGuard env;
  FakeRegistry reg;
  struct Case {
    const char* method;
    const char* length;  // "": no Content-Length header
  };
  // POST, PUT and PATCH must carry "Content-Length: 0"; GET and DELETE must carry no such header.
  // An empty string from header() stands for an absent header.
  std::vector<Case> cases = {{"POST", "0"}, {"PUT", "0"}, {"PATCH", "0"}, {"GET", ""}, {"DELETE", ""}};
  for (const auto& c : cases) reg.on(c.method, "/b", Reply::empty(204));
  std::string err;
  RezoClient cl = build(config_for(reg.url()), err);
  for (const auto& c : cases) EXPECT_EQ(cl.send_raw(c.method, "/b", std::nullopt).status, 204) << c.method;
  // Each send_raw finishes before the next one starts, so the recorded requests arrive in case
  // order and reqs[i] lines up with cases[i].
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(reqs[i].method, cases[i].method);
    EXPECT_EQ(reqs[i].header("content-length"), cases[i].length) << cases[i].method;
    EXPECT_EQ(reqs[i].body, "");
  }
}

// The built-in trust covers localhost, IPv4 and IPv6 loopback, vorn.example and its subdomains,
// and strict subdomains of vorn.internal. A suffix must match at a dot, so evilvorn.example fails.
// The extra list is comma-separated, trimmed and case-insensitive, and matches exactly: no ports,
// wildcards or subdomains, and IPv6 entries keep their brackets. A set VORN_REZO list, even an
// empty one, shadows the RADARAV list, and an empty host is not trusted.
TEST(ClientTokenGate, TrustedHosts) {
  ClientEnvGuard env;
  struct Case {
    const char* host;
    const char* vorn_list;     // nullptr: unset
    const char* radarav_list;  // nullptr: unset
    bool trusted;
  };
  std::vector<Case> cases = {
      {"localhost", nullptr, nullptr, true},
      {"127.0.0.1", nullptr, nullptr, true},
      {"[::1]", nullptr, nullptr, true},
      {"vorn.example", nullptr, nullptr, true},
      {"wiki.vorn.example", nullptr, nullptr, true},
      {"evilvorn.example", nullptr, nullptr, false},
      {"a.vorn.internal", nullptr, nullptr, true},
      {"vorn.internal", nullptr, nullptr, false},
      {"[2001:db8::1]", nullptr, nullptr, false},
      {"[2001:db8::1]", "[2001:db8::1]", nullptr, true},
      {"[2001:db8::1]", "2001:db8::1", nullptr, false},
      {"reg.corp", "  REG.Corp ,other", nullptr, true},
      {"reg.corp", "reg.corp:8080", nullptr, false},
      {"reg.corp", "*.corp", nullptr, false},
      {"sub.reg.corp", "reg.corp", nullptr, false},
      {"reg.corp", "", "reg.corp", false},  // an empty first list hides the second
      {"reg.corp", nullptr, "reg.corp", true},
      {"", ",", nullptr, false},
      {"", nullptr, nullptr, false},
  };
  // Both lists are cleared at the start of each case so one case's settings cannot carry into the
  // next.
  for (const auto& c : cases) {
    env.unset("VORN_REZO_TRUSTED_REGISTRY_HOSTS");
    env.unset("RADARAV_TRUSTED_REGISTRY_HOSTS");
    if (c.vorn_list) env.set("VORN_REZO_TRUSTED_REGISTRY_HOSTS", c.vorn_list);
    if (c.radarav_list) env.set("RADARAV_TRUSTED_REGISTRY_HOSTS", c.radarav_list);
    EXPECT_EQ(client::is_trusted_host(c.host), c.trusted)
        << c.host << " / " << (c.vorn_list ? c.vorn_list : "-") << " / " << (c.radarav_list ? c.radarav_list : "-");
  }
}

// parse_origin normalises the host. It lower-cases the host and drops user info and port. It
// compresses IPv6 and keeps the brackets, rewrites shorthand and hexadecimal IPv4 as dotted
// decimal, decodes percent-escapes and keeps a trailing dot. Empty or scheme-less text gives no
// origin.
TEST(ClientTokenGate, RegistryHostFromUrl) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: no host
  };
  for (Case c : {Case{"http://localhost:8080", "localhost"}, Case{"HTTPS://Wiki.VORN.example/x", "wiki.vorn.example"},
                 Case{"http://[::1]:9", "[::1]"}, Case{"http://[2001:DB8::1]", "[2001:db8::1]"},
                 Case{"http://user:pw@127.0.0.1:5/", "127.0.0.1"}, Case{"", nullptr}, Case{"no-scheme-here", nullptr},
                 Case{"http://[0:0:0:0:0:0:0:1]:9", "[::1]"}, Case{"http://127.1:9", "127.0.0.1"},
                 Case{"http://loc%61lhost:9", "localhost"}, Case{"http://0x7f.0.0.1", "127.0.0.1"},
                 Case{"http://LOCALHOST./", "localhost."}}) {
    auto o = client::parse_origin(c.url);
    if (!c.host) {
      EXPECT_FALSE(o.has_value()) << c.url;
      continue;
    }
    ASSERT_TRUE(o.has_value()) << c.url;
    EXPECT_EQ(o->host, c.host) << c.url;
  }
}

// "localhost", v4's own url() and "[::1]" each pass the trust gate without a warning, so each
// request carries the token. v4 is reached twice (the first two URLs) and v6 once.
TEST(ClientTokenGate, LoopbackRegistriesGetTheToken) {
  ClientEnvGuard env;
  FakeRegistry v4;
  v4.on("GET", "/h", Reply::json(200, Json::object()));
  FakeRegistry v6("::1");
  v6.on("GET", "/h", Reply::json(200, Json::object()));
  for (std::string url :
       {"http://localhost:" + std::to_string(v4.port()), v4.url(), "http://[::1]:" + std::to_string(v6.port())}) {
    std::string err;
    RezoClient c = build(config_for(url), err);
    EXPECT_EQ(err, "") << url;
    EXPECT_EQ(c.send_raw("GET", "/h", std::nullopt).status, 200) << url;
  }
  ASSERT_EQ(v4.requests().size(), 2u);
  for (const auto& r : v4.requests()) EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
  ASSERT_EQ(v6.requests().size(), 1u);
  EXPECT_EQ(v6.requests()[0].header("authorization"), "Bearer tok-1");
}

// An untrusted host with a token configured gets a warning that names the host and the exact
// variable setting that would admit it, and the token is dropped. The port (81) does not appear in
// that host text.
TEST(ClientTokenGate, UntrustedHostWarnsOnlyWhenATokenIsConfigured) {
  ClientEnvGuard env;
  std::string err;
  RezoClient c = build(config_for("http://reg.corp:81"), err);
  EXPECT_EQ(err, "warning: registry host 'reg.corp' is not a trusted Vorn host: withholding your auth token. Set "
                 "VORN_REZO_TRUSTED_REGISTRY_HOSTS=reg.corp to allow it.\n");
  EXPECT_FALSE(c.token().has_value());

  // build overwrites err each time, so this check sees only this build's output: no token means
  // nothing to withhold and no warning.
  RezoClient none = build(config_for("http://reg.corp:81", std::nullopt), err);
  EXPECT_EQ(err, "");
  EXPECT_FALSE(none.token().has_value());

  env.set("VORN_REZO_TRUSTED_REGISTRY_HOSTS", "reg.corp");
  RezoClient trusted = build(config_for("http://reg.corp:81"), err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(trusted.token(), std::optional<std::string>("tok-1"));
}

// Tokens with LF, CR, other control bytes or DEL are dropped without a warning, while a tab and
// non-ASCII bytes are sent. The rule holds for the JSON, multipart and byte-download paths alike,
// and each request still carries the x-vorn-platform header.
TEST(ClientHeaders, TokenThatIsNoValidHeaderValueIsLeftOutSilently) {
  ClientEnvGuard env;
  FakeRegistry reg;
  reg.on("GET", "/h", Reply::json(200, Json::object()));
  reg.on("POST", "/up", Reply::json(201, Json::object()));
  reg.on("GET", "/bytes", Reply::text(200, "abc"));
  struct Case {
    std::string token;
    bool sent;
  };
  for (const Case& c : {Case{"line\nbreak", false}, Case{"cr\rhere", false}, Case{"nul\x01", false},
                        Case{"del\x7F", false}, Case{"tab\tok", true}, Case{"t\xC3\xB6k", true}}) {
    std::string err;
    RezoClient cl = build(config_for(reg.url(), c.token), err);
    EXPECT_EQ(err, "");
    // reg keeps requests from earlier cases, so before marks where this case's three requests
    // begin.
    std::size_t before = reg.requests().size();
    cl.send_raw("GET", "/h", std::nullopt);
    commands::req::send_form(cl, "/up", commands::req::Multipart().text("f", "x"));
    EXPECT_EQ(cl.get_bytes("/bytes").bytes, "abc");
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), before + 3);
    for (std::size_t i = before; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].has_header("authorization"), c.sent) << i;
      EXPECT_EQ(reqs[i].header("x-vorn-platform"), "linux-x64");
    }
    // The multipart upload and the download carry no JSON content type.
    EXPECT_EQ(reqs[before + 1].header("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    // The download (third request) must not carry a content type at all.
    EXPECT_FALSE(reqs[before + 2].has_header("content-type"));
  }
}

// Each transport failure message starts with "METHOD URL: ". With an empty base URL the URL part
// is the bare path.
TEST(ClientTransport, FailuresNameMethodAndUrl) {
  ClientEnvGuard env;
  std::string err;
  // An empty base URL: the host is empty, so the token is withheld with a
  // warning naming the empty host, and requests name the bare path.
  RezoClient empty = build(config_for(""), err);
  EXPECT_EQ(err, "warning: registry host '' is not a trusted Vorn host: withholding your auth token. Set "
                 "VORN_REZO_TRUSTED_REGISTRY_HOSTS= to allow it.\n");
  EXPECT_EQ(error_text([&] { empty.send_raw("GET", "/health", std::nullopt); }).rfind("GET /health: ", 0), 0u);
  EXPECT_EQ(
      error_text([&] { commands::req::send_form(empty, "/up", commands::req::Multipart()); }).rfind("POST /up: ", 0),
      0u);
  EXPECT_EQ(error_text([&] { empty.get_bytes("/b"); }).rfind("GET /b: ", 0), 0u);

  // Nothing is expected to accept on loopback port 1, so the connect fails. The lower-case "patch"
  // given to send_custom appears upper-cased in the message.
  RezoClient closed = build(config_for("http://127.0.0.1:1"), err);
  EXPECT_EQ(error_text([&] {
              commands::req::send_custom(closed, "patch", "/x", Json::object());
            }).rfind("PATCH http://127.0.0.1:1/x: ", 0),
            0u);
}

// A kept-alive connection that the registry closes after reading a whole
// request: libcurl would send it again on a new connection. A write is sent
// once and fails as a transport error; a read may be sent again.
TEST(ClientTransport, WriteOnADroppedReusedConnectionIsNeverSentTwice) {
  ClientEnvGuard env;
  struct Case {
    const char* method;
    bool streamed;  // a multipart body read while sending
    bool resent;
  };
  // Only GET is expected to be resent. Each write method, whether it has a JSON body or a streamed
  // multipart body, must reach the server once.
  const Case cases[] = {
      {"POST", false, false},   {"POST", true, false}, {"PUT", false, false}, {"PATCH", false, false},
      {"DELETE", false, false}, {"PUT", true, false},  {"GET", false, true},
  };
  for (const auto& c : cases) {
    std::string line = std::string(c.method) + " /write HTTP/1.1";
    bool dropped = false;
    // The handler receives the request line. Returning nullopt closes the connection without a
    // reply; this happens once, for the first matching line, and every other request gets a JSON
    // body.
    testsupport::RawServer server([&](const std::string& got) -> std::optional<std::string> {
      if (got != line || dropped) return R"({"ok":true})";
      dropped = true;
      return std::nullopt;
    });
    std::string err;
    RezoClient c1 = build(config_for(server.url()), err);
    // This first GET leaves a kept-alive connection, so the write below goes over a reused one,
    // which is the case where libcurl would retry.
    ASSERT_EQ(c1.send_raw("GET", "/first", std::nullopt).status, 200);  // the connection is now kept alive
    const bool is_get = std::string(c.method) == "GET";
    // Streamed cases go through send_form with a multipart body, as PUT or POST. The others use
    // send_raw with an empty JSON object, or with no body for GET.
    auto write = [&] {
      using commands::req::Method;
      if (c.streamed)
        commands::req::send_form(c1, "/write", commands::req::Multipart().text("a", "b"),
                                 std::string(c.method) == "PUT" ? Method::Put : Method::Post);
      else
        c1.send_raw(c.method, "/write", is_get ? std::nullopt : std::optional<Json>(Json::object()));
    };
    std::string text = error_text(write);
    // For GET the retry is silent: no error is thrown, and the server saw the request line twice.
    if (c.resent) {
      EXPECT_EQ(text, "(no error)") << c.method;
      EXPECT_EQ(server.count(line), 2u) << c.method;
      continue;
    }
    // The message is the method, the full URL, libcurl's "Empty reply from server", and a note
    // that the request was not sent again.
    EXPECT_EQ(text, std::string(c.method) + " " + server.url() +
                        "/write: Empty reply from server (the request was "
                        "not sent again: the registry may have acted on it)")
        << c.method << " streamed=" << c.streamed;
    EXPECT_EQ(server.count(line), 1u) << c.method << " streamed=" << c.streamed;
    // The client stays usable for the next request.
    EXPECT_EQ(c1.send_raw("GET", "/after", std::nullopt).status, 200) << c.method;
  }

  // A redirect that keeps the method is no resend: it is followed, with
  // the body, streamed or not.
  FakeRegistry reg;
  // A 307 keeps the method, so the JSON body and the multipart body are both sent again to /new.
  // The recorded requests are /old and /new for the JSON send, then /old and /new for the form.
  reg.on("POST", "/old", Reply::redirect(307, "/new"));
  reg.on("POST", "/new", Reply::json(201, {{"ok", true}}));
  std::string err;
  RezoClient c2 = build(config_for(reg.url()), err);
  EXPECT_EQ(c2.send_raw("POST", "/old", Json{{"a", 1}}).status, 201);
  EXPECT_EQ(commands::req::send_form(c2, "/old", commands::req::Multipart().text("a", "b")).status, 201);
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].target, "/new");
  EXPECT_EQ(reqs[1].body, R"({"a":1})");
  EXPECT_EQ(reqs[3].target, "/new");
  ASSERT_EQ(reqs[3].parts.size(), 1u);
  EXPECT_EQ(reqs[3].parts[0].content, "b");
}

// Each entry point's failure must begin with its own context followed by the full URL: "reading
// response from" for the two send paths and "reading bytes from" for the two download paths.
TEST(ClientTransport, BodyCutShortNamesWhatWasBeingRead) {
  // Each reply promises more bytes than it carries, then the connection drops.
  httplib::Server cut;
  auto provider = [](const httplib::Request&, httplib::Response& res) {
    // The provider declares 1000 bytes, writes 11 and returns false, which ends the reply early,
    // so the client sees a body cut short.
    res.set_content_provider(1000, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("first bytes", 11);
      return false;
    });
  };
  cut.Get(".*", provider);
  cut.Post(".*", provider);
  // The port is chosen by binding to any free loopback port. Only EXPECT checks follow, so stop()
  // and join() are always reached and the serving thread ends.
  const int port = cut.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { cut.listen_after_bind(); });
  ClientEnvGuard env;
  std::string err;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  RezoClient c = build(config_for("http://127.0.0.1:" + std::to_string(port)), err);
  struct Case {
    const char* entry;
    std::function<void()> call;
    std::string context;
  };
  std::vector<Case> cases = {
      {"send_raw", [&] { c.send_raw("GET", "/x", std::nullopt); }, "reading response from " + url + ": "},
      {"send_stream", [&] { commands::req::send_form(c, "/x", commands::req::Multipart().text("a", "b")); },
       "reading response from " + url + ": "},
      {"get_bytes", [&] { c.get_bytes("/x"); }, "reading bytes from " + url + ": "},
      {"get_stream", [&] { c.get_stream("/x", [](std::string_view) {}); }, "reading bytes from " + url + ": "},
  };
  for (const auto& k : cases) {
    std::string text = error_text(k.call);
    EXPECT_EQ(text.rfind(k.context, 0), 0u) << k.entry << ": " << text;
  }
  cut.stop();
  serving.join();
}

// A sink that throws stops the download; what it threw, whatever its type,
// reaches the caller as itself (not libcurl's "Failed writing received
// data"), and the client serves the next request.
TEST(ClientTransport, SinkFailureSurfacesAsItselfAndTheClientServesOn) {
  ClientEnvGuard env;
  FakeRegistry reg;
  // 3 << 20 is 3145728 bytes, large enough to arrive in several write callbacks; the test relies
  // on a second callback happening.
  reg.on("GET", "/big", Reply::text(200, std::string(3 << 20, 'b'), "application/octet-stream"));
  reg.on("GET", "/after", Reply::json(200, {{"ok", true}}));
  std::string err;
  RezoClient c = build(config_for(reg.url()), err);
  // Three unrelated exception types: a nested util::Error, a std::system_error and std::bad_alloc.
  const std::exception_ptr thrown[] = {
      std::make_exception_ptr(util::Error("writing out.bin", util::Error("No space left on device (os error 28)"))),
      std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
      std::make_exception_ptr(std::bad_alloc()),
  };
  for (const auto& e : thrown) {
    std::size_t calls = 0;
    std::exception_ptr caught;
    try {
      c.get_stream("/big", [&](std::string_view) {
        if (++calls == 2) std::rethrow_exception(e);
      });
    } catch (...) {
      caught = std::current_exception();
    }
    // Comparing exception_ptr values checks that the caller receives the very exception object the
    // sink threw, not a wrapper or a rebuilt message.
    EXPECT_TRUE(caught == e);
    // After the sink throws it is not called again, so the count stays at 2.
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(c.send_raw("GET", "/after", std::nullopt).status, 200);
  }
}

// The upper-case proxy variable is honoured for plain-HTTP registries too,
// and NO_PROXY still exempts hosts from it.
TEST(ClientProxy, UpperCaseHttpProxyIsHonoured) {
  ClientEnvGuard env;
  FakeRegistry proxy;
  // A proxy receives the absolute URL as the request target, so the fake proxy's route is the full
  // registry URL. reg.test is trusted so that the token is forwarded through the proxy.
  proxy.on("GET", "http://reg.test:81/health", Reply::json(200, {{"via", "proxy"}}));
  env.set("HTTP_PROXY", proxy.url());
  env.set("VORN_REZO_TRUSTED_REGISTRY_HOSTS", "reg.test");
  std::string err;
  RezoClient c = build(config_for("http://reg.test:81"), err);
  auto r = c.send_raw("GET", "/health", std::nullopt);
  EXPECT_EQ(r.body, Json({{"via", "proxy"}}));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].header("authorization"), "Bearer tok-1");

  FakeRegistry direct;
  direct.on("GET", "/health", Reply::json(200, {{"via", "direct"}}));
  // NO_PROXY names the host that direct's URL is expected to use, so the request goes straight
  // there and the proxy's count stays at 1.
  env.set("NO_PROXY", "127.0.0.1");
  RezoClient d = build(config_for(direct.url()), err);
  EXPECT_EQ(d.send_raw("GET", "/health", std::nullopt).body, Json({{"via", "direct"}}));
  EXPECT_EQ(proxy.requests().size(), 1u);

  // Under CGI the upper-case name may come from a request header: ignored.
  env.unset("NO_PROXY");
  // With REQUEST_METHOD set and NO_PROXY removed, HTTP_PROXY is still not used.
  env.set("REQUEST_METHOD", "GET");
  EXPECT_EQ(d.send_raw("GET", "/health", std::nullopt).body, Json({{"via", "direct"}}));
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace

// The host text of warnings and of the trust decision is the URL
// standard's serialisation, computed without the HTTP library.
// Download paths from replies (release assets, tarballs, build sources, the
// self-update binary) are appended to the base URL like any request path.
TEST(ClientPaths, ServerPathsStayOnTheRegistryOrigin) {
  // Accepted paths begin with a single slash; query strings and inner double slashes are allowed.
  // The rejected ones are empty text, "//" and absolute URLs (even ones on a registry-like host),
  // relative text, a backslash after the slash, and prefixes ("@", ".", ":") that would change the
  // authority once appended to the base URL.
  for (const char* good : {"/dl/a.tgz", "/", "/a//b", "/dl/vorn-wiki?x=1", "/dl/bin"})
    EXPECT_TRUE(client::is_registry_path(good)) << good;
  for (const char* bad : {"", "//evil.example/x", "https://evil.example/x", "https://reg.example/bin", "dl/a",
                          "/\\evil", "@evil/x", ".other.example/bin", ":8443/bin"})
    EXPECT_FALSE(client::is_registry_path(bad)) << bad;
  // The explicit length 7 puts the NUL inside the view; text read up to the NUL would stop at
  // "/dl/x".
  EXPECT_FALSE(client::is_registry_path(std::string_view("/dl/x\0y", 7)));  // would fetch "/dl/x"
}

// url_host and parse_origin must agree on each serialised host. For "[2001:DB8:0:0:1:0:0:1]" the
// two zero runs are equally long and the first is compressed, giving "[2001:db8::1:0:0:1]". In
// "[1:0:0:2:0:0:0:3]" the longer run of three is compressed instead.
TEST(ClientHost, SerialisedLikeTheUrlStandard) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: no host
  };
  for (Case c : {Case{"http://B\xC3\x9C"
                      "CHER.example/x",
                      "xn--bcher-kva.example"},
                 Case{"http://[0:0:0:0:0:ffff:7f00:1]:9/", "[::ffff:7f00:1]"},
                 Case{"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"}, Case{"http://[::]/", "[::]"},
                 Case{"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
                 Case{"HTTPS://Wiki.VORN.example/x", "wiki.vorn.example"}, Case{"http://127.1:9", "127.0.0.1"},
                 Case{"http://user:pw@reg.corp:81/", "reg.corp"}, Case{"no-scheme-here", nullptr}, Case{"", nullptr}}) {
    auto host = client::url_host(c.url);
    if (!c.host) {
      EXPECT_FALSE(host.has_value()) << c.url;
      continue;
    }
    ASSERT_TRUE(host.has_value()) << c.url;
    EXPECT_EQ(*host, c.host) << c.url;
    // The HTTP library's reading of the same URL agrees.
    auto origin = client::parse_origin(c.url);
    ASSERT_TRUE(origin.has_value()) << c.url;
    EXPECT_EQ(origin->host, c.host) << c.url;
  }
  // The warning shows the serialised host, and the trust list is matched against that form, so
  // listing "[::ffff:7f00:1]" admits the long-form URL.
  ClientEnvGuard env;
  std::string err;
  build(config_for("http://B\xC3\x9C"
                   "CHER.example/"),
        err);
  EXPECT_EQ(err,
            "warning: registry host 'xn--bcher-kva.example' is not a trusted Vorn host: withholding your auth token. "
            "Set VORN_REZO_TRUSTED_REGISTRY_HOSTS=xn--bcher-kva.example to allow it.\n");
  env.set("VORN_REZO_TRUSTED_REGISTRY_HOSTS", "[::ffff:7f00:1]");
  RezoClient mapped = build(config_for("http://[0:0:0:0:0:ffff:7f00:1]:9/"), err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(mapped.token(), std::optional<std::string>("tok-1"));
}
