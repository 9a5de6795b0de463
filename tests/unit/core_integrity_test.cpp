#include "core/integrity.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cli_runner.hpp"
#include "util/error.hpp"
#include "util/process.hpp"

using namespace core::integrity;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_bytes(""), "sha256-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_bytes("abc"), "sha256-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_bytes("").size(), 71u);
  EXPECT_EQ(sha256_hex(std::string("\0", 1)), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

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
    if (util::on_path("sha256sum")) {
      auto r = util::run_process({"sha256sum", p.string()});
      EXPECT_EQ("sha256-" + r.out.substr(0, 64), ours);
    }
  }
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
