// The request toolkit: path pieces by kind, query and body order, the
// endings, multipart bytes on the wire, streamed uploads and downloads.
#include "commands/request.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cli_runner.hpp"
#include "core/integrity.hpp"
#include "fake_registry.hpp"
#include "output/output.hpp"
#include "registry_test.hpp"
#include "util/error.hpp"

using namespace commands::req;
using testsupport::FakeRegistry;
using testsupport::Reply;

namespace {

client::RezoClient client_for(const FakeRegistry& reg) {
  config::Config cfg;
  cfg.registry_url = reg.url();
  cfg.api_token = "tok";
  return client::RezoClient::from_config(cfg);
}

}  // namespace

TEST(RequestPath, PiecesAreEncodedByKind) {
  struct Case {
    std::string got, want;
  };
  for (const Case& c : {
           Case{path("/api/pages/{}/secrets/{}", {Ref{"al ice/to/ol"}, Seg{"a/b"}}), "/api/pages/al%20ice/to%2Fol/secrets/a%2Fb"},
           Case{path("/api/pages/{}", {Ref{"bare"}}), "/api/pages/bare"},
           Case{path("/x/{}", {Seg{".."}}), "/x/%2E%2E"},
           Case{path("/files/{}", {RepoPath{"docs/a b/../c.md"}}), "/files/docs/a%20b/%2E%2E/c.md"},
           Case{path("/plain"), "/plain"},
       })
    EXPECT_EQ(c.got, c.want);
  EXPECT_THROW(path("/a/{}/{}", {Seg{"x"}}), std::logic_error);
  EXPECT_THROW(path("/a", {Seg{"x"}}), std::logic_error);
}

TEST(RequestQuery, OrderKeptAbsentDroppedValuesEncoded) {
  EXPECT_EQ(Query().str(), "");
  EXPECT_EQ(Query().add("a", std::optional<std::string>()).flag("f", false).str(), "");
  EXPECT_EQ(Query()
                .add("q", "a b&c")
                .add("skip", std::optional<std::string>())
                .add("limit", std::optional<std::uint64_t>(5))
                .flag("hard", true)
                .str(),
            "?q=a%20b%26c&limit=5&hard=true");
}

TEST(RequestBody, KeysInOrderAbsentOmittedOrNull) {
  std::optional<std::string> none;
  Json b = Body().set("z", 1).opt("skipped", none).or_null("nulled", none).opt("a", std::optional<int>(2)).json();
  EXPECT_EQ(b.dump(), R"({"z":1,"nulled":null,"a":2})");
}

TEST(RequestEnding, NotDeployedRules) {
  struct Case {
    NotDeployed rule;
    client::Response reply;
    bool want;
  };
  for (const Case& c : {
           Case{NotDeployed::Uncoded404, {404, Json::object()}, true},
           Case{NotDeployed::Uncoded404, {404, Json{{"code", "NOPE"}}}, false},
           Case{NotDeployed::Uncoded404, {404, Json("text")}, true},
           Case{NotDeployed::Uncoded404, {405, Json::object()}, false},
           Case{NotDeployed::Uncoded404Or405, {405, Json{{"code", "X"}}}, true},
           Case{NotDeployed::Uncoded404Or405, {404, Json{{"code", "X"}}}, false},
           Case{NotDeployed::Any404, {404, Json{{"code", "X"}}}, true},
           Case{NotDeployed::Any404, {500, Json::object()}, false},
       })
    EXPECT_EQ(not_deployed(c.rule, c.reply), c.want) << c.reply.status << " " << c.reply.body.dump();
}

TEST(RequestEnding, OkUnavailableAndError) {
  output::JSON_MODE.store(true);
  Ending ending = Ending()
                      .ok([](Json& data, hints::Hints& hs) {
                        data = Json{{"shaped", true}};
                        hs.push_back(hints::Hint::info("MINE", "m"));
                      })
                      .unavailable(Unavailable{Json{{"verb", "v"}}, not_deployed_hint("not live", "wait")});
  testing::internal::CaptureStdout();
  finish(client::Response{201, Json{{"raw", 1}}}, ending);
  finish(client::Response{404, Json::object()}, ending);
  std::string out = testing::internal::GetCapturedStdout();
  auto second = out.find("}\n{");
  ASSERT_NE(second, std::string::npos) << out;
  Json ok = Json::parse(out.substr(0, second + 1));
  Json unavailable = Json::parse(out.substr(second + 2));
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_EQ(ok["data"], Json({{"shaped", true}}));
  EXPECT_EQ(ok["hints"][0]["code"], "MINE");
  EXPECT_EQ(unavailable["status"], "unavailable");
  EXPECT_EQ(unavailable["data"], Json({{"verb", "v"}}));
  EXPECT_EQ(unavailable["hints"][0]["code"], "ENDPOINT_NOT_YET_AVAILABLE");
  EXPECT_EQ(unavailable["hints"][0]["level"], "warn");
  EXPECT_EQ(unavailable["hints"][0]["action"], "wait");

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(finish(client::Response{404, Json{{"code", "GONE"}}}, ending), ::testing::ExitedWithCode(1),
              "\"http_status\": 404");
  output::JSON_MODE.store(false);
}

TEST(RequestPaths, RegistryDownloadPathsStayOnTheOrigin) {
  for (const char* good : {"/dl/a.tgz", "/", "/a//b"}) EXPECT_TRUE(is_registry_path(good)) << good;
  for (const char* bad : {"", "//evil.example/x", "https://evil.example/x", "dl/a", "/\\evil", "@evil/x"})
    EXPECT_FALSE(is_registry_path(bad)) << bad;
  EXPECT_FALSE(is_registry_path(std::string_view("/dl/x\0y", 7)));  // would fetch "/dl/x"
}

// The exact bytes on the wire: part order, names, file names escaped as
// asked, content types only where given, files streamed in.
TEST(RequestMultipart, BodyBytesAreExactlyThePartsGiven) {
  FakeRegistry reg;
  reg.on("POST", "/up", Reply::json(201, Json::object()));
  reg.on("PUT", "/up2", Reply::json(200, Json::object()));
  testsupport::TempDir dir;
  auto file = dir.write("f.bin", std::string("file\0bytes", 10));
  auto c = client_for(reg);

  auto r = send_form(c, "/up",
                     Multipart(FileNameEscape::Backslash)
                         .text("message", "hi")
                         .file("files", "dir/a\"b\\c.txt", file)
                         .bytes("files", "x.png", "PNG", "image/png"));
  EXPECT_EQ(r.status, 201);
  send_form(c, "/up2", Multipart().bytes("f", "q\"\r\n.txt", "d"), Method::Put);

  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 2u);
  std::string ct = reqs[0].header("content-type");
  ASSERT_EQ(ct.rfind("multipart/form-data; boundary=", 0), 0u) << ct;
  std::string b = ct.substr(std::string("multipart/form-data; boundary=").size());
  std::string want = "--" + b + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nhi\r\n" + "--" + b +
                     "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"dir/a\\\"b\\\\c.txt\"\r\n\r\n" +
                     std::string("file\0bytes", 10) + "\r\n" + "--" + b +
                     "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"x.png\"\r\nContent-Type: "
                     "image/png\r\n\r\nPNG\r\n" +
                     "--" + b + "--\r\n";
  EXPECT_EQ(reqs[0].body, want);
  EXPECT_EQ(reqs[0].header("content-length"), std::to_string(want.size()));
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_NE(reqs[1].body.find("filename=\"q%22%0D%0A.txt\""), std::string::npos) << reqs[1].body;
}

TEST(RequestMultipart, MissingOrShrunkFileFailsWithItsPath) {
  FakeRegistry reg;
  reg.allow_unexpected();
  testsupport::TempDir dir;
  auto c = client_for(reg);
  // Settled when the part is added, with the system's text alone (the verbs
  // add their own context, or none).
  try {
    Multipart().file("f", "gone", dir.path() / "gone");
    FAIL() << "a missing file was accepted";
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory (os error 2)");
  }
  auto file = dir.write("shrinks", "0123456789");
  Multipart form;
  form.file("f", "shrinks", file);
  std::filesystem::resize_file(file, 3);
  try {
    send_form(c, "/up", form);
    FAIL() << "a file that changed size was sent";
  } catch (const util::Error& e) {
    EXPECT_NE(std::string(e.what()).find("file changed while it was being sent"), std::string::npos) << e.what();
  }
}

TEST(RequestDownload, StreamsHashesAndReplacesOnlyOnSuccess) {
  FakeRegistry reg;
  std::string big(300000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  reg.on("GET", "/dl/big", Reply::text(200, big, "application/octet-stream"));
  reg.on("GET", "/dl/empty", Reply::text(200, "", "application/octet-stream"));
  reg.on("GET", "/dl/missing", Reply::json(404, Json{{"error", "no such asset"}}));
  testsupport::TempDir dir;
  auto c = client_for(reg);

  auto dest = dir.path() / "big.bin";
  auto d = download(c, "/dl/big", dest);
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.size, big.size());
  EXPECT_EQ(testsupport::slurp(dest), big);
  std::string expected = testsupport::run_process({"sha256sum", dest.string()}, {{"PATH", "/usr/bin:/bin"}}, "",
                                                  std::nullopt)
                             .out.substr(0, 64);
  EXPECT_EQ(d.sha256, expected);

  auto empty = download(c, "/dl/empty", dir.path() / "empty.bin");
  EXPECT_EQ(empty.size, 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "empty.bin"));
  EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // An error reply is returned, the existing file is kept and nothing is left over.
  auto missing = download(c, "/dl/missing", dest);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, Json({{"error", "no such asset"}}));
  EXPECT_EQ(testsupport::slurp(dest), big);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(RequestDownload, BodyLargerThanTheRelayRingArrivesWhole) {
  // Past its first chunks a body is written and hashed on a second thread
  // through a ring of a few MiB; a body several times that size must come
  // out byte for byte, for the file writer, the digest and the counter alike.
  FakeRegistry reg;
  std::string big(9 * 1024 * 1024 + 13, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  reg.on("GET", "/dl/large", Reply::text(200, big, "application/octet-stream"));
  testsupport::TempDir dir;
  auto c = client_for(reg);
  const std::string expected = core::integrity::sha256_hex(big);

  auto dest = dir.path() / "large.bin";
  auto d = download(c, "/dl/large", dest);
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.size, big.size());
  EXPECT_EQ(d.sha256, expected);
  EXPECT_TRUE(testsupport::slurp(dest) == big);

  // Unflushed (a scratch file for a later step): the same bytes in place.
  auto scratch = dir.path() / "scratch.bin";
  auto s = download(c, "/dl/large", scratch);
  EXPECT_EQ(s.sha256, expected);
  EXPECT_TRUE(testsupport::slurp(scratch) == big);

  auto h = digest(c, "/dl/large");
  EXPECT_EQ(h.size, big.size());
  EXPECT_EQ(h.sha256, expected);
  EXPECT_EQ(measure(c, "/dl/large").size, big.size());
}

TEST(Finish, SuccessRangeIsExactly200To299) {
  output::JSON_MODE.store(true);
  testing::internal::CaptureStdout();
  commands::req::finish(client::Response{299, Json{{"k", 1}}});
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Json::parse(out), Json({{"status", "ok"}, {"data", {{"k", 1}}}}));

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (std::uint16_t status : {300, 199, 404})
    EXPECT_EXIT(commands::req::finish(client::Response{status, Json{{"error", "e"}}}), ::testing::ExitedWithCode(1),
                "\"status\": \"error\".*\"http_status\": " + std::to_string(status))
        << status;
  output::JSON_MODE.store(false);
}
