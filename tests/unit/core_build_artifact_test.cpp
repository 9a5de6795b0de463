/*
 * Checks the canonical build archive. canonical_archive packs a folder into a gzip tarball whose
 * bytes are fixed, and canonical_digest reports that archive's size and SHA-256, or for a single
 * file, the file's own. The tests inflate the output with a local zlib helper to read raw tar
 * headers. They also compare digests of folders that differ only in things the format leaves out,
 * and read the archive back with the system tar. error_of collects the messages for names and
 * outputs the digest refuses.
 */
#include "core/build_artifact.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "cli_runner.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/process.hpp"

using namespace core::build_artifact;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {
// Inflates a whole gzip stream in one call; 16 + MAX_WBITS tells zlib to expect a gzip wrapper.
// The output buffer is a fixed 1 MiB, so a larger tar would not reach Z_STREAM_END and the
// expectation would fail.
std::string gunzip(const std::string& gz) {
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// An empty string means no error was thrown.
std::string error_of(const fs::path& p) {
  try {
    canonical_digest(p);
  } catch (const util::Error& e) {
    return e.what();
  }
  return "";
}
}  // namespace

// The tree holds only empty directories, which are not stored, so the tar is just the two 512-byte
// end blocks. The ten-byte gzip header is compared whole, and the digest must be of these same
// bytes.
TEST(CanonicalArchive, EmptyDirectoryIsTwoZeroBlocksInAFixedGzipFrame) {
  TempDir d;
  fs::create_directories(d.path() / "only/empty");
  std::string gz = canonical_archive(d.path());
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  EXPECT_EQ(gunzip(gz), std::string(1024, '\0'));
  auto dg = canonical_digest(d.path());
  EXPECT_EQ(dg.size, gz.size());
  EXPECT_EQ(dg.sha256, bare_sha256(gz));
}

TEST(CanonicalArchive, HeaderBytesAndLayout) {
  TempDir d;
  d.write("b.txt", "hello");
  d.write("a/x", std::string(512, 'x'));
  d.write("empty", "");
  std::string tar = gunzip(canonical_archive(d.path()));
  // a/x (512 + 512), b.txt (512 + 512), empty (512), two zero blocks.
  ASSERT_EQ(tar.size(), 512u * 7);
  EXPECT_EQ(tar.substr(0, 4), std::string("a/x\0", 4));
  // Mode, uid and gid are fixed octal text: 0644 and owner 0/0, whatever the file on disk has.
  EXPECT_EQ(tar.substr(100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(tar.substr(108, 16), std::string("0000000\0"
                                             "0000000\0",
                                             16));
  // The size field holds 512 in octal (1000), and the mtime field after it is zero.
  EXPECT_EQ(tar.substr(124, 12), std::string("00000001000\0", 12));
  EXPECT_EQ(tar.substr(136, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(tar[156], '0');
  EXPECT_EQ(tar.substr(257, 8), std::string("ustar  \0", 8));
  // The checksum is recomputed as tar defines it: the sum of all 512 header bytes with the eight
  // checksum bytes counted as spaces, written as seven octal digits and a NUL.
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(tar[i]);
  char want[8];
  std::snprintf(want, sizeof want, "%07o", sum);
  EXPECT_EQ(tar.substr(148, 8), std::string(want) + '\0');
  // Entries are sorted, so a/x came first at offset 0. "hello" is padded to one data block, and
  // "empty" takes a header only, before the end blocks.
  EXPECT_EQ(tar.substr(1024, 6), std::string("b.txt\0", 6));
  EXPECT_EQ(tar.substr(1536, 5), "hello");
  EXPECT_EQ(tar.substr(2048, 6), std::string("empty\0", 6));
  EXPECT_EQ(tar.substr(2560), std::string(1024, '\0'));
}

// Skipped without tar. The verbose listing must show the fixed mode, owner 0/0 and the zero
// timestamp, and extraction must restore both files.
TEST(CanonicalArchive, GnuTarReadsItBack) {
  if (!util::on_path("tar")) GTEST_SKIP();
  TempDir d, out;
  d.write("dir/file.txt", "content\n");
  d.write("top", "x");
  std::string bytes = canonical_archive(d.path());
  TempDir holder;
  auto archive = holder.write("c.tgz", bytes);
  auto listing = util::run_process({"tar", "tvzf", archive.string()});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("-rw-r--r-- 0/0"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("1970-01-01 00:00 dir/file.txt"), std::string::npos) << listing.out;
  auto x = util::run_process({"tar", "xzf", archive.string(), "-C", out.path().string()});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(util::read_file(out.path() / "dir/file.txt"), "content\n");
  EXPECT_EQ(util::read_file(out.path() / "top"), "x");
}

// b differs from a in write order, a 0755 mode, an older mtime, empty nested folders, and symlinks
// to a file and a folder. None of these may change the digest, so links inside the tree are left
// out.
TEST(CanonicalDigest, IgnoresLinksEmptyDirsTimesAndModes) {
  TempDir a, b;
  a.write("x/y.txt", "1");
  a.write("z", "2");
  b.write("z", "2", fs::perms(0755));
  b.write("x/y.txt", "1");
  fs::create_directories(b.path() / "empty/deeper");
  fs::create_symlink("z", b.path() / "link-to-file");
  fs::create_directory_symlink("x", b.path() / "link-to-dir");
  fs::last_write_time(b.path() / "z", fs::file_time_type::clock::now() - std::chrono::hours(100));
  EXPECT_EQ(canonical_digest(a.path()).sha256, canonical_digest(b.path()).sha256);
  // A link given as the output itself is followed.
  TempDir c;
  fs::create_directory_symlink(a.path(), c.path() / "out");
  EXPECT_EQ(canonical_digest(c.path() / "out").sha256, canonical_digest(a.path()).sha256);
}

// A plain file is hashed as it is with no tar around it, so the size is its three bytes.
TEST(CanonicalDigest, FileOutputIsItsOwnDigest) {
  TempDir d;
  auto f = d.write("bin", "abc");
  auto dg = canonical_digest(f);
  EXPECT_EQ(dg.size, 3u);
  EXPECT_EQ(dg.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The tar name field holds 100 bytes: "dir/" plus 96 characters is exactly 100 and passes. One
// more character fails with an error naming the path.
TEST(CanonicalDigest, NamesAndErrors) {
  TempDir ok, bad;
  std::string hundred(96, 'n');
  ok.write("dir/" + hundred, "");  // 100 bytes exactly
  EXPECT_NO_THROW(canonical_digest(ok.path()));
  bad.write("dir/" + hundred + "x", "");
  EXPECT_EQ(error_of(bad.path()).rfind("tar path dir/" + hundred + "x: ", 0), 0u) << error_of(bad.path());

  // A backslash in a file name is read as a separator, so a\b digests like a/b. The same rule
  // turns ..\evil into ../evil, which is refused.
  TempDir back;
  back.write("a\\b", "1");
  TempDir nested;
  nested.write("a/b", "1");
  EXPECT_EQ(canonical_digest(back.path()).sha256, canonical_digest(nested.path()).sha256);
  TempDir dots;
  dots.write("..\\evil", "1");
  EXPECT_EQ(error_of(dots.path()).rfind("tar path ../evil: ", 0), 0u) << error_of(dots.path());

  // A missing output reports the OS error text and code. A FIFO is rejected as neither a file nor
  // a directory.
  TempDir d;
  auto missing = d.path() / "missing";
  EXPECT_EQ(error_of(missing),
            "build output '" + missing.string() + "' does not exist: No such file or directory (os error 2)");
  auto fifo = d.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(error_of(fifo), "build output '" + fifo.string() + "' is neither a file nor a directory");
}
