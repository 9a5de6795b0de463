/*
 * Verifies registry package signatures. base64_decode strictly decodes the key and the signature,
 * signed_statement builds the exact bytes that were signed, and ed25519_verify checks them through
 * the libcrypto API that util::libcrypto loads. verify_signature chains these steps and turns
 * every failure into false. resolve_registry_key_in keeps a JSON pin file that maps a registry id
 * to a key_id and a public key. The first key seen is written to it, and a later key with a
 * different key_id throws.
 */
#include "core/crypto.hpp"

#include <memory>

#include "core/state.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/libcrypto.hpp"
#include "util/text.hpp"

namespace core::crypto {

namespace fs = std::filesystem;

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Any character outside the standard alphabet, '=' included, gives -1; the caller handles '='
  // before it gets here.
  return -1;
}

// These deleters free objects through the dynamically loaded API, so unique_ptr releases the key
// and the context on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { util::libcrypto().EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { util::libcrypto().EVP_MD_CTX_free(c); }
};

// An entry counts as a pin only when it is an object with both key_id and public_key present as
// strings; anything else reads as no pin.
std::optional<RegistryKey> pinned_member(const Json& pins, const std::string& id) {
  if (!pins.is_object()) return std::nullopt;
  auto it = pins.find(id);
  if (it == pins.end() || !it->is_object()) return std::nullopt;
  auto key_id = util::string_at(*it, "key_id");
  auto public_key = util::string_at(*it, "public_key");
  if (!key_id || !public_key) return std::nullopt;
  return RegistryKey{*key_id, *public_key};
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  // Base64 text comes in groups of four, so any other length is rejected; empty text decodes to an
  // empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' is accepted only in positions 2 and 3 of the last group. A data character after it, as
      // in "QQ=Q", hits the pad check below.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // E.g. "QQ==" gives v = 16,16,0,0 and n = 0x410000, which has its low 16 bits zero and so
    // yields the one byte 0x41. "QR==" leaves 0x1000 in those bits and is rejected.
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Canonical form: the bits that padding leaves unused must be zero.
    if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) return std::nullopt;
    out += static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

std::string signed_statement(std::string_view owner, std::string_view slug, std::string_view version,
                             std::string_view integrity) {
  std::string s = "radarav-sig-v1\n";
  s.append(owner).append("/").append(slug).append("@").append(version).append("\n").append(integrity);
  return s;
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  // Wrong lengths are turned away before libcrypto is loaded or called.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  const util::CryptoApi& ssl = util::libcrypto();
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(ssl.EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(ssl.EVP_MD_CTX_new());
  // Passing a null digest is how OpenSSL sets up one-shot Ed25519, which hashes the message inside
  // the verify call.
  if (!ctx || ssl.EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL's pure Ed25519: an invalid point or S >= L fails, then the
  // cofactorless equation is checked against the encoded R.
  return ssl.EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool verify_signature(std::string_view owner, std::string_view slug, std::string_view version,
                      std::string_view integrity, std::string_view signature, std::string_view public_key) {
  // slug and version are not checked and may be empty.
  if (owner.empty() || integrity.empty() || signature.empty() || public_key.empty()) return false;
  auto key = base64_decode(public_key);
  if (!key) return false;
  // The form is chosen by length alone: for 44 bytes the first 12 are dropped.
  if (key->size() == 44) key->erase(0, 12);  // DER SubjectPublicKeyInfo: the raw key is the tail
  if (key->size() != 32) return false;
  auto sig = base64_decode(signature);
  if (!sig || sig->size() != 64) return false;
  return ed25519_verify(*key, signed_statement(owner, slug, version, integrity), *sig);
}

fs::path pin_file_path() {
  return state::prefix() / ".cache" / "registry-keys.json";
}

std::optional<RegistryKey> resolve_registry_key(const std::string& registry_id,
                                                const std::optional<RegistryKey>& fetched) {
  return resolve_registry_key_in(pin_file_path(), registry_id, fetched);
}

std::optional<RegistryKey> resolve_registry_key_in(const fs::path& pin_file, const std::string& registry_id,
                                                   const std::optional<RegistryKey>& fetched) {
  Json pins = Json::object();
  // Missing, unreadable or not text: no pins.
  if (auto text = util::try_inspect_text(pin_file))
    if (auto parsed = util::try_parse_json(*text)) pins = std::move(*parsed);
  if (auto pin = pinned_member(pins, registry_id)) {
    // With no fetched key, or a fetched key whose key_id matches, the pinned entry is returned, so
    // its public key wins even when the fetched one differs.
    if (!fetched || fetched->key_id == pin->key_id) return pin;
    throw util::Error("registry signing key for " + registry_id + " changed (pinned " + pin->key_id + ", now " +
                      fetched->key_id + "). If this is intentional, delete " + pin_file.string() +
                      "; otherwise you may be under attack.");
  }
  // With no pin and no fetched key, the file is left untouched.
  if (!fetched) return std::nullopt;
  // null, an array or any other non-object holds no pins and is replaced.
  if (!pins.is_object()) pins = Json::object();
  pins[registry_id] = Json{{"key_id", fetched->key_id}, {"public_key", fetched->public_key}};
  try {
    util::create_dirs(pin_file.parent_path());
  } catch (const util::Error&) {
    // Reported by the write below.
  }
  util::with_context("writing key pin " + pin_file.string(),
                     [&] { util::write_file_atomic(pin_file, util::dump_pretty(pins)); });
  return fetched;
}

}  // namespace core::crypto
