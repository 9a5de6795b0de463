#pragma once
// Integrity texts: "sha256-" followed by 64 lower-case hex digits, compared
// elsewhere as exact text.
#include <filesystem>
#include <string>
#include <string_view>

namespace core::integrity {

/// The integrity text of `bytes`. The digests here throw util::Error only
/// when libcrypto cannot be loaded.
std::string sha256_bytes(std::string_view bytes);

/// The integrity text of the file's whole content, read in one streaming
/// pass (constant memory, any size). Throws util::Error with the context
/// "reading {path}" over the OS error.
std::string sha256_file(const std::filesystem::path& path);

/// A SHA-256 digest computed piece by piece (streamed downloads). Past its
/// first 256 KiB the hashing runs on a second thread fed through a small
/// ring of buffers (on the caller's thread when none can be created);
/// update and hex are called from one thread at a time.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  /// The 64 lower-case hex digits; call once, after the last update.
  std::string hex();

private:
  struct Ctx;
  Ctx* ctx_;
};

/// The 64 lower-case hex digits of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

/// True when a published digest and a computed one agree once a leading
/// "sha256-" is dropped from each; no case folding (release assets and the
/// self-update binary).
bool digest_matches(std::string_view expected, std::string_view computed);

}  // namespace core::integrity
