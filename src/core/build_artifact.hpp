#pragma once
// Digests of a build's output: a file as is, a directory through one
// deterministic gzip-compressed tar stream so that every builder of the
// same files reports the same digest.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace core::build_artifact {

struct CanonicalDigest {
  std::string sha256;  // bare 64 lower-case hex digits
  std::uint64_t size;  // file length, or the compressed archive's length
};

/// Bare SHA-256 hex digest of `bytes`.
std::string bare_sha256(std::string_view bytes);

/// The canonical archive of a directory: regular files only (symbolic
/// links and empty folders leave no trace), sorted by relative path, fixed
/// headers (mode 0644, owner 0, time 0), gzip member with mtime 0 and OS
/// 255 at level 6. Throws util::Error ("tar path {}" for a name that does
/// not fit the 100-byte field or holds a ".." component).
std::string canonical_archive(const std::filesystem::path& dir);

/// Digest and size of a build output (file or directory, symbolic links
/// followed at the top). Throws util::Error: context "build output '{}'
/// does not exist"; "build output '{}' is neither a file nor a directory".
CanonicalDigest canonical_digest(const std::filesystem::path& path);

}  // namespace core::build_artifact
