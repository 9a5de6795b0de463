/*
 * Checks the SHA-256 helpers of core::integrity against fixed digests, the system sha256sum tool
 * and each other. sha256_bytes and sha256_file return "sha256-" plus 64 lowercase hex digits, and
 * sha256_hex returns the bare hex. The incremental Sha256 must agree with them however its input
 * is split. That includes running under RefuseRelayThreads, which makes thread creation fail and
 * counts each refusal.
 */
#include "core/integrity.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cli_runner.hpp"
#include "util/error.hpp"
#include "util/process.hpp"
#include "util/relay_testing.hpp"

using namespace core::integrity;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_bytes(""), "sha256-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_bytes("abc"), "sha256-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The seven-character prefix plus 64 hex digits gives 71.
  EXPECT_EQ(sha256_bytes("").size(), 71u);
  EXPECT_EQ(sha256_hex(std::string("\0", 1)), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

// digest_matches accepts the expected value with or without the prefix, against either form of the
// actual digest. Uppercase hex, a doubled prefix, an empty string and another algorithm's prefix
// all fail.
TEST(DigestMatches, PrefixIsOptionalOnEitherSideAndCaseMatters) {
  const std::string hex(64, 'a');
  struct Case {
    std::string expected;
    bool ok;
  };
  const Case cases[] = {
      {"sha256-" + hex, true},         {hex, true}, {"sha256-" + std::string(64, 'A'), false},
      {"sha256-sha256-" + hex, false}, {"", false}, {"sha512-" + hex, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digest_matches(c.expected, "sha256-" + hex), c.ok) << c.expected;
    EXPECT_EQ(digest_matches(c.expected, hex), c.ok) << c.expected;
  }
}

TEST(Sha256, FileMatchesSha256sumAndBytes) {
  testsupport::TempDir dir;
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>((i * 131) % 251);  // spans several read chunks
  auto big = dir.write("big.bin", content);
  auto empty = dir.write("empty", "");
  for (const auto& p : {big, empty}) {
    std::string ours = sha256_file(p);
    EXPECT_EQ(ours, sha256_bytes(p == big ? content : ""));
    // Runs only where sha256sum is on PATH; its output begins with the 64 hex digits, followed by
    // the file name.
    if (util::on_path("sha256sum")) {
      auto r = util::run_process({"sha256sum", p.string()});
      EXPECT_EQ("sha256-" + r.out.substr(0, 64), ours);
    }
  }
}

// Where no thread can be created, a long stream is hashed on the caller's
// thread: the same digest, piece by piece or from a file.
TEST(Sha256, LongStreamWithoutASecondThread) {
  std::string content(3 << 20, '\0');
  // The i / 4093 term shifts the byte pattern so it does not simply repeat every 251 bytes.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4093) % 251);
  const std::string want = sha256_hex(content);
  testsupport::TempDir dir;
  auto file = dir.write("long.bin", content);
  const std::size_t pieces[] = {7, 4096, 512 * 1024, content.size()};
  for (std::size_t piece : pieces) {
    SCOPED_TRACE(piece);
    util::testing::RefuseRelayThreads no_threads;
    Sha256 digest;
    for (std::size_t off = 0; off < content.size(); off += piece)
      digest.update(std::string_view(content).substr(off, piece));
    EXPECT_EQ(digest.hex(), want);
    // One refusal per digest, even across about 449,000 seven-byte updates: the object asks for a
    // thread once, not on every update.
    EXPECT_EQ(no_threads.refused(), 1u);
  }
  util::testing::RefuseRelayThreads no_threads;
  EXPECT_EQ(sha256_file(file), "sha256-" + want);
  EXPECT_EQ(no_threads.refused(), 1u);
}

TEST(Sha256, MissingFileNamesThePath) {
  testsupport::TempDir dir;
  auto p = dir.path() / "nope";
  try {
    sha256_file(p);
    FAIL();
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()), "reading " + p.string() + ": No such file or directory (os error 2)");
  }
}
