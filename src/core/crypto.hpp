#pragma once
// Ed25519 verification of the registry's package signatures, and the
// trust-on-first-use pin of the registry's signing key.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::crypto {

/// The registry's signing key as /api/signing-key publishes it.
struct RegistryKey {
  std::string key_id;
  std::string public_key;  // base64 of the raw 32-byte key or its 44-byte DER form
};

/// Strict standard base64: canonical "=" padding, no white space, unused
/// bits zero. nullopt when `text` is not exactly that.
std::optional<std::string> base64_decode(std::string_view text);

/// The statement the registry signs: "radarav-sig-v1\n{owner}/{slug}@{version}\n{integrity}".
std::string signed_statement(std::string_view owner, std::string_view slug, std::string_view version,
                             std::string_view integrity);

/// Pure Ed25519 (RFC 8032) over raw bytes: a 32-byte key, a 64-byte
/// signature. False on any problem with them; throws util::Error only when
/// libcrypto cannot be loaded.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

/// True only when `signature` (base64, 64 bytes) is a valid pure Ed25519
/// signature by `public_key` over the signed statement. Every problem
/// (empty owner/integrity/signature/key, bad base64, wrong length, invalid
/// point, failed check) reads as false.
bool verify_signature(std::string_view owner, std::string_view slug, std::string_view version,
                      std::string_view integrity, std::string_view signature, std::string_view public_key);

/// <prefix>/.cache/registry-keys.json for the current install prefix.
std::filesystem::path pin_file_path();

/// Resolves the key to verify with against the pin file: a pinned key wins
/// (same key_id: the pinned public key, even when the fetched one differs);
/// another key_id throws util::Error naming both ids and the file; with no
/// pin a fetched key is pinned (file written atomically; context "writing
/// key pin {}" on failure). nullopt when there is neither.
std::optional<RegistryKey> resolve_registry_key(const std::string& registry_id,
                                                const std::optional<RegistryKey>& fetched);

/// Same against an explicit pin file.
std::optional<RegistryKey> resolve_registry_key_in(const std::filesystem::path& pin_file,
                                                   const std::string& registry_id,
                                                   const std::optional<RegistryKey>& fetched);

}  // namespace core::crypto
