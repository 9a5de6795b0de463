/*
 * Computes SHA-256 through libcrypto in three ways: sha256_hex hashes a buffer in one call, Sha256
 * takes its input in pieces, and sha256_file streams a file through Sha256 in 1 MiB reads. Sha256
 * pushes each update into a ChunkRelay, whose callback feeds EVP_DigestUpdate. hex finishes the
 * relay before it finalizes the digest.
 */
#include "core/integrity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "util/error.hpp"
#include "util/libcrypto.hpp"
#include "util/relay.hpp"

namespace core::integrity {

namespace {

std::string to_hex(const unsigned char* digest, unsigned len) {
  static const char k_digits[] = "0123456789abcdef";
  std::string out(len * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    // Each byte becomes two digits, high nibble first; e.g. 0xa5 gives "a5".
    out[2 * i] = k_digits[digest[i] >> 4];
    out[2 * i + 1] = k_digits[digest[i] & 0x0f];
  }
  return out;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { util::libcrypto().EVP_MD_CTX_free(c); }
};

}  // namespace

// Members are built in declaration order: ssl first, then md, then relay, whose callback uses md.
// They are destroyed in reverse, so relay goes before md.
struct Sha256::Ctx {
  const util::CryptoApi& ssl = util::libcrypto();
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md{ssl.EVP_MD_CTX_new()};
  // Past its first bytes a long stream is hashed on a second thread, so
  // hashing overlaps whatever produces the bytes (receiving, writing,
  // reading) instead of taking turns with it.
  util::ChunkRelay relay{[this](std::string_view b) { ssl.EVP_DigestUpdate(md.get(), b.data(), b.size()); }};
};

Sha256::Sha256() : ctx_(new Ctx) {
  ctx_->ssl.EVP_DigestInit_ex(ctx_->md.get(), ctx_->ssl.EVP_sha256(), nullptr);
}
Sha256::~Sha256() {
  delete ctx_;
}

void Sha256::update(std::string_view bytes) {
  ctx_->relay.push(bytes);
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // Finishing the relay first makes sure every pushed chunk has reached the digest before it is
  // finalized.
  ctx_->relay.finish();
  ctx_->ssl.EVP_DigestFinal_ex(ctx_->md.get(), digest, &len);
  return to_hex(digest, len);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  const util::CryptoApi& ssl = util::libcrypto();
  ssl.EVP_Digest(bytes.data(), bytes.size(), digest, &len, ssl.EVP_sha256(), nullptr);
  return to_hex(digest, len);
}

std::string sha256_bytes(std::string_view bytes) {
  return "sha256-" + sha256_hex(bytes);
}

bool digest_matches(std::string_view expected, std::string_view computed) {
  auto bare = [](std::string_view text) {
    constexpr std::string_view prefix = "sha256-";
    return text.substr(0, prefix.size()) == prefix ? text.substr(prefix.size()) : text;
  };
  // E.g. "sha256-ab" and "ab" match, while "AB" and "ab" do not.
  return bare(expected) == bare(computed);
}

std::string sha256_file(const std::filesystem::path& path) {
  const std::string context = "reading " + path.string();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw util::os_error(context, errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 digest;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A read cut short by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw util::os_error(context, err);
    }
    if (n == 0) break;
    digest.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  // An empty file gets no update call and yields the digest of empty input.
  return "sha256-" + digest.hex();
}

}  // namespace core::integrity
