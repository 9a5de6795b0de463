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

// Builds a client aimed at the address of the given FakeRegistry, with a fixed token, so each test
// talks to the local registry it set up.
client::RezoClient client_for(const FakeRegistry& reg) {
  config::Config cfg;
  cfg.registry_url = reg.url();
  cfg.api_token = "tok";
  return client::RezoClient::from_config(cfg);
}

}  // namespace

// path() fills each {} in order and encodes each piece by its kind. Ref keeps the one owner/slug
// slash and escapes the rest. Seg escapes every slash and a lone "..". RepoPath keeps the slashes
// between pieces but escapes each piece, including "..".
TEST(RequestPath, PiecesAreEncodedByKind) {
  struct Case {
    std::string got, want;
  };
  for (const Case& c : {
           // RefSlug drops everything up to the first slash and escapes the rest ("a/b/c" gives
           // b%2Fc). With its second argument true it keeps only what follows the last slash
           // ("a/b/c" gives c), and a bare "tool" stays as it is.
           Case{path("/api/pages/{}/secrets/{}", {Ref{"al ice/to/ol"}, Seg{"a/b"}}),
                "/api/pages/al%20ice/to%2Fol/secrets/a%2Fb"},
           Case{path("/api/pages/{}", {Ref{"bare"}}), "/api/pages/bare"},
           Case{path("/x/{}", {Seg{".."}}), "/x/%2E%2E"},
           Case{path("/files/{}", {RepoPath{"docs/a b/../c.md"}}), "/files/docs/a%20b/%2E%2E/c.md"},
           Case{path("/plain"), "/plain"},
           Case{path("/s/{}", {RefSlug{"a/b/c"}}), "/s/b%2Fc"},
           Case{path("/s/{}", {RefSlug{"a/b/c", true}}), "/s/c"},
           Case{path("/s/{}", {RefSlug{"/tool"}}), "/s/tool"},  // the owner plays no role
           Case{path("/s/{}", {RefSlug{"tool", true}}), "/s/tool"},
       })
    EXPECT_EQ(c.got, c.want);
  // An empty owner or slug would become an empty path piece.
  for (const char* bad : {"", "/", "/tool", "alice/"}) {
    // Ref inside path() and checked_ref both refuse a reference whose owner or slug is empty, and
    // both throw util::Error.
    EXPECT_THROW(path("/api/pages/{}", {Ref{bad}}), util::Error) << bad;
    EXPECT_THROW(checked_ref(bad), util::Error) << bad;
  }
  // RefSlug is refused when the part it would keep is empty. By default that is "alice/", "" and
  // "/"; with the last-piece flag it is "a//" and "a/b/".
  for (auto piece : {RefSlug{"alice/"}, RefSlug{""}, RefSlug{"/"}, RefSlug{"a//", true}, RefSlug{"a/b/", true}})
    EXPECT_THROW(path("/s/{}", {piece}), util::Error) << piece.text;
  // checked_ref splits at the first slash only, so "a//b" is accepted with the slug "/b", because
  // neither side of that split is empty.
  EXPECT_EQ(checked_ref("a//b").slug, "/b");
  // A mismatch between placeholders and pieces, in either direction, throws std::logic_error and
  // not the user-facing util::Error.
  EXPECT_THROW(path("/a/{}/{}", {Seg{"x"}}), std::logic_error);
  EXPECT_THROW(path("/a", {Seg{"x"}}), std::logic_error);
}

// Query keeps keys in the order they were added and skips an absent optional and a false flag
// entirely. It percent-encodes values (space as %20, & as %26) and gives no "?" at all when
// nothing is present.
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
  EXPECT_EQ(Query().add("q", "").str(), "?q=");  // present but empty keeps its key
}

// Body also keeps insertion order. opt leaves out an absent value, or_null writes it as null, and
// set always writes, so the dump lists z, nulled and then a.
TEST(RequestBody, KeysInOrderAbsentOmittedOrNull) {
  std::optional<std::string> none;
  Json b = Body().set("z", 1).opt("skipped", none).or_null("nulled", none).opt("a", std::optional<int>(2)).json();
  EXPECT_EQ(b.dump(), R"({"z":1,"nulled":null,"a":2})");
}

// Uncoded404 needs a 404 with no "code" member, and a body that is not an object counts as
// uncoded. Uncoded404Or405 accepts a coded 405 but not a coded 404. Any404 accepts every 404,
// whatever its body, and no other status.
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

// One Ending serves three replies. For a 2xx the ok hook may reshape the data and add hints. An
// uncoded 404 prints the unavailable data and hint. A coded 404 ends the process with code 1.
TEST(RequestEnding, OkUnavailableAndError) {
  output::JSON_MODE.store(true);
  Ending ending = Ending()
                      .ok([](Json& data, hints::Hints& hs) {
                        data = Json{{"shaped", true}};
                        hs.push_back(hints::Hint::info("MINE", "m"));
                      })
                      .unavailable(Unavailable{Json{{"verb", "v"}}, not_deployed_hint("not live", "wait")});
  // Both envelopes go to stdout one after the other. The split at "}\n{" assumes each envelope
  // ends with a closing brace and a newline.
  testing::internal::CaptureStdout();
  finish(client::Response{201, Json{{"raw", 1}}}, ending);
  // An uncoded 404 gives the unavailable envelope here instead of an error, while the coded 404
  // below is treated as an error.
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
  // The hint from not_deployed_hint carries the code ENDPOINT_NOT_YET_AVAILABLE at warn level,
  // with its second argument as the action.
  EXPECT_EQ(unavailable["hints"][0]["code"], "ENDPOINT_NOT_YET_AVAILABLE");
  EXPECT_EQ(unavailable["hints"][0]["level"], "warn");
  EXPECT_EQ(unavailable["hints"][0]["action"], "wait");

  // finish ends the process on an error reply, so it runs as a death test. The threadsafe style
  // re-runs the test binary instead of forking it, and the stderr output must contain the HTTP
  // status.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(finish(client::Response{404, Json{{"code", "GONE"}}}, ending), ::testing::ExitedWithCode(1),
              "\"http_status\": 404");
  // JSON_MODE is process-wide, so it is reset to keep later tests in plain output.
  output::JSON_MODE.store(false);
}

// A reply whose body carries a catalog code gains a catalog hint. By default the verb's own hints
// from ok come first; after_catalog puts them after it, and a page given to after_catalog replaces
// <owner>/<slug> in the hint's command.
TEST(RequestEnding, VerbHintsGoBeforeOrAfterTheCatalog) {
  struct Case {
    const char* name;
    Ending ending;
    std::vector<std::string> codes;
    const char* catalog_cmd;
  };
  auto mine = [](Json&, hints::Hints& hs) { hs.push_back(hints::Hint::info("MINE", "m")); };
  std::vector<Case> cases = {
      {"before", Ending().ok(mine), {"MINE", "BREADCRUMBS_AVAILABLE"}, "vorn-wiki breadcrumb list <owner>/<slug>"},
      {"after",
       Ending().after_catalog().ok(mine),
       {"BREADCRUMBS_AVAILABLE", "MINE"},
       "vorn-wiki breadcrumb list <owner>/<slug>"},
      {"after, naming the page",
       Ending().after_catalog("me/p").ok(mine),
       {"BREADCRUMBS_AVAILABLE", "MINE"},
       "vorn-wiki breadcrumb list me/p"},
  };
  output::JSON_MODE.store(true);
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    // The BREADCRUMBS_AVAILABLE code in this 200 body is what produces the catalog hint that each
    // case orders against MINE.
    finish(client::Response{200, Json{{"code", "BREADCRUMBS_AVAILABLE"}}}, c.ending);
    Json env = Json::parse(testing::internal::GetCapturedStdout());
    EXPECT_EQ(testsupport::codes(env), c.codes) << c.name;
    for (const auto& h : env["hints"])
      if (h["code"] == "BREADCRUMBS_AVAILABLE") {
        EXPECT_EQ(h["cmd"], c.catalog_cmd) << c.name;
      }
  }
  output::JSON_MODE.store(false);
}

// fetch throws util::Error on a non-2xx reply, written as "METHOD path returned status: message".
// The message is the error member when that is a string; otherwise it is the compact dump of the
// whole body.
TEST(RequestFetch, NonSuccessStatusNamesMethodPathStatusAndMessage) {
  FakeRegistry reg;
  reg.on("GET", "/s", Reply::json(403, {{"error", "denied"}}));
  reg.on("GET", "/n", Reply::json(403, {{"error", 5}, {"why", "x"}}));
  reg.on("GET", "/a", Reply::json(500, Json::array({1})));
  reg.on("GET", "/e", Reply::empty(404));
  reg.on("PUT", "/p", Reply::json(429, {{"error", "slow down"}}));
  reg.on("GET", "/ok", Reply::empty(204));
  client::RezoClient c = client_for(reg);
  // Returns the error text, or a marker when fetch did not throw, so each case below is a single
  // string comparison.
  auto error_of = [&](const Request& r) -> std::string {
    try {
      fetch(c, r);
    } catch (const util::Error& e) {
      return e.what();
    }
    return "(no error)";
  };

  EXPECT_EQ(error_of({Method::Get, "/s"}), "GET /s returned 403: denied");
  EXPECT_EQ(error_of({Method::Get, "/n"}), "GET /n returned 403: {\"error\":5,\"why\":\"x\"}");
  EXPECT_EQ(error_of({Method::Get, "/a"}), "GET /a returned 500: [1]");
  // An empty reply body is read as {"status": code}. That is the text shown for this 404, and it
  // is also what fetch returns for the 204 below.
  EXPECT_EQ(error_of({Method::Get, "/e"}), "GET /e returned 404: {\"status\":404}");
  EXPECT_EQ(error_of({Method::Put, "/p", Json::object()}), "PUT /p returned 429: slow down");
  EXPECT_EQ(fetch(c, {Method::Get, "/ok"}), Json({{"status", 204}}));
}

// send_custom upper-cases the method. It refuses an empty method, or one holding a space, a
// control character or a parenthesis, before anything is sent: only the two valid calls reach the
// registry, as the request count shows.
TEST(RequestSendCustom, UpperCasesValidMethodsAndRefusesOthersUnsent) {
  FakeRegistry reg;
  reg.on("DELETE", "/x", Reply::json(200, {{"gone", true}}));
  reg.on("PATCH", "/x", Reply::empty(204));
  client::RezoClient c = client_for(reg);

  EXPECT_EQ(send_custom(c, "delete", "/x", Json{{"k", 1}}).body, Json({{"gone", true}}));
  EXPECT_EQ(send_custom(c, "Patch", "/x", std::nullopt).status, 204);
  for (const char* bad : {"", "BAD METHOD", "GE\nT", "G(T"}) {
    try {
      send_custom(c, bad, "/x", std::nullopt);
      ADD_FAILURE() << "sent " << bad;
    } catch (const util::Error& e) {
      EXPECT_STREQ(e.what(), "invalid HTTP method") << bad;
    }
  }

  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "DELETE");
  // A JSON body is sent as compact text under the application/json content type.
  EXPECT_EQ(reqs[0].body, "{\"k\":1}");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(reqs[1].method, "PATCH");
}

// Of the reply, as send reads it, only the named members are held: an
// object of them, nothing else (no whole value of a reply that is not an
// object, no raw text of one that is not JSON), whatever the status.
TEST(RequestSendKeeping, HoldsOnlyTheNamedMembersOfTheReply) {
  // keep names the top-level members to copy out of the reply, and kept is the object expected
  // back.
  struct Case {
    Reply reply;
    std::vector<std::string> keep;
    Json kept;
  };
  const Json tags = {{"latest", "1.0.0"}};
  // Text is parsed after a UTF-8 byte order mark and leading whitespace are skipped, and truncated
  // or non-JSON text keeps nothing. "raw" picks up the text of a reply that is not JSON, and
  // "status" picks up the code of an empty reply.
  const std::vector<Case> cases = {
      {Reply::json(200, {{"versions", Json::array({1, 2})}, {"dist_tags", tags}}),
       {"dist_tags"},
       {{"dist_tags", tags}}},
      {Reply::json(200, {{"versions", Json::array({1, 2})}}), {"dist_tags"}, Json::object()},
      {Reply::json(200, Json::array({{{"dist_tags", tags}}})), {"dist_tags"}, Json::object()},
      {Reply::json(200, "dist_tags"), {"dist_tags"}, Json::object()},
      {Reply::json(200, 12), {"dist_tags"}, Json::object()},
      {Reply::text(200, R"({"dist_tags":{"latest":"1.0.0"})"), {"dist_tags"}, Json::object()},
      {Reply::text(200, "\xEF\xBB\xBF \r\n\t{\"dist_tags\":{\"latest\":\"1.0.0\"}}"),
       {"dist_tags"},
       {{"dist_tags", tags}}},
      {Reply::text(200, "<html>"), {"dist_tags"}, Json::object()},
      {Reply::text(200, "<html>"), {"raw"}, {{"raw", "<html>"}}},
      {Reply::empty(200), {"dist_tags"}, Json::object()},
      {Reply::empty(204), {"status"}, {{"status", 204}}},
      {Reply::json(404, {{"error", "gone"}, {"dist_tags", tags}}), {"dist_tags"}, {{"dist_tags", tags}}},
  };
  FakeRegistry reg;
  client::RezoClient c = client_for(reg);
  for (const auto& k : cases) {
    // Each case registers /t again after reset, so the reply it sees is its own.
    reg.reset();
    reg.on("GET", "/t", k.reply);
    client::Response got = send_keeping(c, {Method::Get, "/t"}, k.keep);
    // The status passes through unchanged, including the 404 whose named members are still kept.
    EXPECT_EQ(got.status, k.reply.status) << k.reply.body;
    EXPECT_EQ(got.body.dump(), k.kept.dump()) << k.reply.body;
  }
}

// The whole body as sent, whatever the status: no JSON reading.
TEST(RequestGetBytes, BodyBytesKeptAsSentForEveryStatus) {
  FakeRegistry reg;
  // The trailing 0xFF byte is never valid UTF-8, and the spacing would not survive a JSON round
  // trip, so an exact match shows the bytes were not reinterpreted.
  reg.on("GET", "/ok", Reply::text(200, "{ \"a\": 1 }\xFF", "application/json"));
  reg.on("GET", "/gone", Reply::text(404, "no such file"));
  client::RezoClient c = client_for(reg);
  client::BytesResponse ok_reply = get_bytes(c, "/ok");
  EXPECT_EQ(ok_reply.status, 200);
  EXPECT_EQ(ok_reply.bytes, "{ \"a\": 1 }\xFF");
  // Unlike fetch, get_bytes returns a 404 and its body instead of throwing.
  client::BytesResponse gone = get_bytes(c, "/gone");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.bytes, "no such file");
}

// The exact bytes on the wire: part order, names, file names escaped as
// asked, content types only where given, files streamed in.
TEST(RequestMultipart, BodyBytesAreExactlyThePartsGiven) {
  FakeRegistry reg;
  reg.on("POST", "/up", Reply::json(201, Json::object()));
  reg.on("PUT", "/up2", Reply::json(200, Json::object()));
  testsupport::TempDir dir;
  // The file content holds an embedded NUL, so it is built with an explicit length of 10 and must
  // come through the streaming intact.
  auto file = dir.write("f.bin", std::string("file\0bytes", 10));
  auto c = client_for(reg);

  // With FileNameEscape::Backslash, each quote and backslash in a file name gets a backslash in
  // front. The default escape used for /up2 percent-encodes a quote, CR and LF instead, giving
  // q%22%0D%0A.txt.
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
  // The boundary is chosen per request, so it is read back from the content type and the expected
  // body is built around it.
  ASSERT_EQ(ct.rfind("multipart/form-data; boundary=", 0), 0u) << ct;
  std::string b = ct.substr(std::string("multipart/form-data; boundary=").size());
  // Each part is "--boundary", CRLF, its Content-Disposition, a Content-Type line only where one
  // was given, a blank line, the data and a CRLF. The closing delimiter adds "--" after the
  // boundary.
  std::string want = "--" + b + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nhi\r\n" + "--" + b +
                     "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"dir/a\\\"b\\\\c.txt\"\r\n\r\n" +
                     std::string("file\0bytes", 10) + "\r\n" + "--" + b +
                     "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"x.png\"\r\nContent-Type: "
                     "image/png\r\n\r\nPNG\r\n" +
                     "--" + b + "--\r\n";
  EXPECT_EQ(reqs[0].body, want);
  // Content-Length is declared before sending and matches the body exactly, even though the file
  // part is streamed in.
  EXPECT_EQ(reqs[0].header("content-length"), std::to_string(want.size()));
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_NE(reqs[1].body.find("filename=\"q%22%0D%0A.txt\""), std::string::npos) << reqs[1].body;
}

TEST(RequestMultipart, MissingOrShrunkFileFailsWithItsPath) {
  FakeRegistry reg;
  // No route exists for /up, so the registry is told to tolerate a request it was not given.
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
  // Shrinking the file after it was added makes the size taken then disagree with what is read
  // while sending. send_form reports this as an error instead of completing the upload.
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
  // Every seventh byte becomes a letter, so the body is not uniform and a misplaced chunk would
  // change both the file and the digest.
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
  // The reference digest comes from the system's sha256sum run with a fixed PATH; its output
  // starts with the 64 hex digits of the hash.
  std::string expected =
      testsupport::run_process({"sha256sum", dest.string()}, {{"PATH", "/usr/bin:/bin"}}, "", std::nullopt)
          .out.substr(0, 64);
  EXPECT_EQ(d.sha256, expected);

  auto empty = download(c, "/dl/empty", dir.path() / "empty.bin");
  EXPECT_EQ(empty.size, 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "empty.bin"));
  // An empty body still creates the destination file, and its digest is the SHA-256 of zero bytes.
  EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // An error reply is returned, the existing file is kept and nothing is left over.
  auto missing = download(c, "/dl/missing", dest);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, Json({{"error", "no such asset"}}));
  EXPECT_EQ(testsupport::slurp(dest), big);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Only big.bin and empty.bin remain, so the failed download left no temporary file next to its
  // destination.
  EXPECT_EQ(entries, 2u);
}

TEST(RequestDownload, BodyLargerThanTheRelayRingArrivesWhole) {
  // Past its first chunks a body is written and hashed on a second thread
  // through a ring of a few MiB; a body several times that size must come
  // out byte for byte, for the file writer, the digest and the counter alike.
  FakeRegistry reg;
  // The 13 extra bytes keep the size off any power-of-two boundary.
  std::string big(9 * 1024 * 1024 + 13, '\0');
  // A varied byte pattern that includes zero bytes, so a dropped, repeated or reordered chunk
  // would change the output.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  reg.on("GET", "/dl/large", Reply::text(200, big, "application/octet-stream"));
  testsupport::TempDir dir;
  auto c = client_for(reg);
  // The expected digest is computed in process by core::integrity over the same string.
  const std::string expected = core::integrity::sha256_hex(big);

  auto dest = dir.path() / "large.bin";
  auto d = download(c, "/dl/large", dest);
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.size, big.size());
  EXPECT_EQ(d.sha256, expected);
  // EXPECT_TRUE on == keeps gtest from printing two 9 MiB strings when the check fails.
  EXPECT_TRUE(testsupport::slurp(dest) == big);

  // Unflushed (a scratch file for a later step): the same bytes in place.
  auto scratch = dir.path() / "scratch.bin";
  auto s = download(c, "/dl/large", scratch);
  EXPECT_EQ(s.sha256, expected);
  EXPECT_TRUE(testsupport::slurp(scratch) == big);

  // digest and measure take no destination: digest reports the size and the hash, measure only the
  // size.
  auto h = digest(c, "/dl/large");
  EXPECT_EQ(h.size, big.size());
  EXPECT_EQ(h.sha256, expected);
  EXPECT_EQ(measure(c, "/dl/large").size, big.size());
}

// Without an Ending, finish treats exactly 200 through 299 as success. 299 prints an ok envelope
// whose data is the body unchanged. 300, 199 and 404 each exit with code 1 and an error envelope
// that names the HTTP status.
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
