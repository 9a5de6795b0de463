/*
 * Computes a reproducible digest of a build output: a regular file is hashed as it is, while a
 * directory is walked, its regular files are sorted by relative path, and they are packed into a
 * tar stream with fixed headers. That stream is then compressed into one gzip member, built by
 * hand around raw deflate output. canonical_digest uses stat to pick between the two.
 * canonical_archive gathers files with lstat, then check_tar_name, header_for and gzip_member
 * shape every byte, so the same names and contents always give the same output.
 */
#include "core/build_artifact.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/integrity.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace core::build_artifact {

namespace fs = std::filesystem;

namespace {

// A tar stream is made of 512-byte blocks: each header fills one block, and file data is padded to
// a whole number of blocks.
constexpr std::size_t k_block = 512;

// Fills the field from the right, so the most significant digit comes first; e.g. width 8 and
// value 0644 give "0000644" followed by NUL.
void put_octal(char* field, std::size_t width, std::uint64_t value) {
  // width-1 octal digits, zero-padded, then NUL.
  for (std::size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  field[width - 1] = '\0';
}

// Every field other than name, size and checksum is a constant, and unused bytes stay NUL. The
// header therefore depends only on the name and the size.
std::string header_for(const std::string& name, std::uint64_t size) {
  std::string h(k_block, '\0');
  std::memcpy(h.data(), name.data(), name.size());
  put_octal(&h[100], 8, 0644);
  put_octal(&h[108], 8, 0);
  put_octal(&h[116], 8, 0);
  // The 12-byte field holds 11 octal digits, so the largest size it can hold is 2^33-1; a file of
  // exactly 8 GiB already switches to base-256.
  if (size < (std::uint64_t(1) << 33)) {
    put_octal(&h[124], 12, size);
  } else {
    // Base-256: big-endian value with the top bit of the first byte set.
    for (int i = 11; i >= 0; --i) {
      h[124 + i] = static_cast<char>(size & 0xFF);
      size >>= 8;
    }
    h[124] = static_cast<char>(static_cast<unsigned char>(h[124]) | 0x80);
  }
  put_octal(&h[136], 12, 0);
  h[156] = '0';
  std::memcpy(&h[257], "ustar ", 6);
  std::memcpy(&h[263], " \0", 2);
  // By tar rule the checksum is the sum of all 512 unsigned header bytes, counted with the
  // checksum field itself set to spaces.
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  put_octal(&h[148], 8, sum);
  return h;
}

void check_tar_name(const std::string& rel) {
  const char* why = nullptr;
  // Both conditions are tested, so when a name fails both, the ".." message is the one reported.
  if (rel.size() > 100) why = "path is longer than 100 bytes";
  for (const auto& piece : util::split(rel, '/'))
    if (piece == "..") why = "path contains a '..' component";
  if (why) throw util::Error("tar path " + rel, util::Error(why));
}

std::string gzip_member(const std::string& data) {
  z_stream zs{};
  // Negative window bits make zlib emit raw deflate with no wrapper, so the ten-byte header is
  // written first and the CRC-32 and length trailer last.
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw util::Error("finishing gzip stream", util::Error("cannot start the compressor"));
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  // Fed in slices so that inputs beyond 4 GiB fit zlib's 32-bit counters.
  constexpr std::size_t k_slice = 1u << 30;
  std::size_t offset = 0;
  char buf[1 << 16];
  int rc = Z_OK;
  do {
    std::size_t n = std::min(k_slice, data.size() - offset);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
    zs.avail_in = static_cast<uInt>(n);
    offset += n;
    // Only the last slice is flushed with Z_FINISH. Empty input gives n = 0 and offset == size at
    // once, so a single pass finishes an empty stream.
    int flush = offset == data.size() ? Z_FINISH : Z_NO_FLUSH;
    // The output is drained until deflate leaves room in buf, which shows it has consumed the
    // whole slice.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      rc = deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (offset < data.size());
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw util::Error("finishing gzip stream", util::Error("the compressor did not finish"));
  uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(data.data()), data.size());
  // The gzip length field is the input size modulo 2^32, and the cast truncates it that way.
  std::uint32_t isize = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t v : {static_cast<std::uint32_t>(crc), isize})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

std::string bare_sha256(std::string_view bytes) {
  return integrity::sha256_hex(bytes);
}

std::string canonical_archive(const fs::path& root) {
  // Explicit stack walk; the order it yields does not matter after sorting.
  std::vector<std::pair<std::string, fs::path>> files;
  std::vector<std::pair<fs::path, std::string>> stack{{root, ""}};
  while (!stack.empty()) {
    auto [dir, prefix] = std::move(stack.back());
    stack.pop_back();
    DIR* d = ::opendir(dir.c_str());
    if (!d) util::fail_os(errno);
    // readdir returns null both at the end and on error, so errno is cleared before each call to
    // tell the two apart.
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      fs::path full = dir / name;
      struct stat st {};
      // lstat does not follow links, so a symbolic link is neither followed nor recorded; only
      // regular files and directories are kept.
      if (::lstat(full.c_str(), &st) != 0) {
        int err = errno;
        ::closedir(d);
        util::fail_os(err);
      }
      std::string rel = prefix.empty() ? name : prefix + "/" + name;
      if (S_ISREG(st.st_mode))
        files.emplace_back(rel, full);
      else if (S_ISDIR(st.st_mode))
        stack.emplace_back(full, rel);
      errno = 0;
    }
    int err = errno;
    ::closedir(d);
    if (err) util::fail_os(err);
  }
  for (auto& f : files) {
    f.first = util::to_utf8_lossy(f.first);
    std::replace(f.first.begin(), f.first.end(), '\\', '/');
  }
  // Order is byte-wise on the converted names. E.g. "a/b" sorts before "a0" because '/' < '0'. The
  // sort is stable, so names that the lossy conversion makes equal keep their walk order.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string tar;
  for (const auto& [rel, full] : files) {
    check_tar_name(rel);
    std::string data = util::read_file(full);
    tar += header_for(rel, data.size());
    tar += data;
    // E.g. 700 bytes of data leave rem 188, so 324 zero bytes are appended and the entry reaches
    // 1024.
    if (std::size_t rem = data.size() % k_block) tar.append(k_block - rem, '\0');
  }
  // Two zero blocks end the tar stream.
  tar.append(2 * k_block, '\0');
  return gzip_member(tar);
}

CanonicalDigest canonical_digest(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw util::os_error("build output '" + path.string() + "' does not exist", errno);
  if (S_ISREG(st.st_mode)) {
    std::string data = util::read_file(path);
    return {bare_sha256(data), data.size()};
  }
  if (S_ISDIR(st.st_mode)) {
    std::string archive = canonical_archive(path);
    return {bare_sha256(archive), archive.size()};
  }
  throw util::Error("build output '" + path.string() + "' is neither a file nor a directory");
}

}  // namespace core::build_artifact
