/*
 * Tests the signature layer: ed25519_verify against fixed vectors, the strict base64 decoder,
 * verify_signature over the text signed_statement builds, and the first-use key pin kept in a JSON
 * file. Signer makes a fresh OpenSSL key so each test signs its own statement. b64 and unhex turn
 * raw bytes into the text forms the API takes. The pin tests call resolve_registry_key_in with an
 * explicit path, so the file can be read back before and after each call.
 */
#include "core/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "cli_runner.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

using namespace core::crypto;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads two hex digits at a time. A trailing odd digit is dropped, and empty input gives an empty
// string.
std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// EVP_EncodeBlock writes padded base64 plus a NUL; the buffer is sized for both and then trimmed
// to the returned length.
std::string b64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A fresh key pair and a signer, as the registry would hold them.
struct Signer {
  // Owned by the Signer and freed in its destructor.
  EVP_PKEY* key = nullptr;
  Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~Signer() { EVP_PKEY_free(key); }
  // Ed25519 public keys are 32 raw bytes.
  std::string raw_public() const {
    std::string out(32, '\0');
    std::size_t len = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
  }
  // Ed25519 signs the whole message in one pass with no separate digest, hence the null digest
  // type. Signatures are 64 bytes.
  std::string sign(const std::string& msg) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    std::string sig(64, '\0');
    std::size_t len = 64;
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
};

// A fixed integrity string in sha256- form, used as the fourth signed value.
const std::string k_integrity = "sha256-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace

// Each vector must verify, then fail once a signature bit is flipped and once a byte is appended
// to the message.
TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    const char* pub;
    const char* msg;
    const char* sig;
  };
  for (Case c : {
           Case{"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
                "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
                "f0"
                "595bbe24655141438e7a100b"},
           Case{"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
                "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2e"
                "aeb4302aeeb00d291612bb0c00"},
           Case{"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
                "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15"
                "e9716ed28dc027beceea1ec40a"},
       }) {
    std::string pub = unhex(c.pub), msg = unhex(c.msg), sig = unhex(c.sig);
    EXPECT_TRUE(ed25519_verify(pub, msg, sig)) << c.pub;
    std::string flipped = sig;
    flipped[10] ^= 1;
    EXPECT_FALSE(ed25519_verify(pub, msg, flipped)) << c.pub;
    EXPECT_FALSE(ed25519_verify(pub, msg + "x", sig)) << c.pub;
  }
}

// Padding is required and must be exact. All of these give nullopt: unpadded input, leftover bits
// that are not zero (Zh== and Zm9=), spaces, newlines, extra padding, padding mid-string, and the
// URL-safe - and _ characters.
TEST(Base64, StrictStandardAlphabet) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  for (const Case& c :
       {Case{"", std::string()}, Case{"Zg==", std::string("f")}, Case{"Zm8=", std::string("fo")},
        Case{"Zm9v", std::string("foo")}, Case{"+/+/", std::string("\xfb\xff\xbf")}, Case{"Zg", std::nullopt},
        Case{"Zm8", std::nullopt}, Case{"Zh==", std::nullopt}, Case{"Zm9=", std::nullopt}, Case{"Zm 9v", std::nullopt},
        Case{"Zm9v\n", std::nullopt}, Case{"Z===", std::nullopt}, Case{"Zg==Zg==", std::nullopt},
        Case{"-_-_", std::nullopt}, Case{"Z=g=", std::nullopt}})
    EXPECT_EQ(base64_decode(c.in), c.out) << c.in;
}

// The statement is a version tag, then owner/slug@version, then the integrity, joined by newlines.
// Changing any one value, or appending a newline to the signed text, breaks verification.
TEST(VerifySignature, StatementBindsAllFourValues) {
  Signer s;
  std::string pub = b64(s.raw_public());
  std::string stmt = signed_statement("alice", "tool", "1.2.0", k_integrity);
  EXPECT_EQ(stmt, "radarav-sig-v1\nalice/tool@1.2.0\n" + k_integrity);
  std::string sig = b64(s.sign(stmt));
  EXPECT_TRUE(verify_signature("alice", "tool", "1.2.0", k_integrity, sig, pub));
  EXPECT_FALSE(verify_signature("bob", "tool", "1.2.0", k_integrity, sig, pub));
  EXPECT_FALSE(verify_signature("alice", "tool2", "1.2.0", k_integrity, sig, pub));
  EXPECT_FALSE(verify_signature("alice", "tool", "1.2.1", k_integrity, sig, pub));
  EXPECT_FALSE(verify_signature("alice", "tool", "1.2.0", k_integrity + "0", sig, pub));
  EXPECT_FALSE(verify_signature("alice", "tool", "1.2.0", k_integrity, b64(s.sign(stmt + "\n")), pub));
  // Empty owner is refused before any decoding; an empty slug is not.
  std::string no_owner = b64(s.sign(signed_statement("", "tool", "1.2.0", k_integrity)));
  EXPECT_FALSE(verify_signature("", "tool", "1.2.0", k_integrity, no_owner, pub));
  std::string no_slug = b64(s.sign(signed_statement("alice", "", "1.2.0", k_integrity)));
  EXPECT_TRUE(verify_signature("alice", "", "1.2.0", k_integrity, no_slug, pub));
  // An empty integrity, signature or key is each refused.
  EXPECT_FALSE(verify_signature("alice", "tool", "1.2.0", "", sig, pub));
  EXPECT_FALSE(verify_signature("alice", "tool", "1.2.0", k_integrity, "", pub));
  EXPECT_FALSE(verify_signature("alice", "tool", "1.2.0", k_integrity, sig, ""));
}

// Checks the decoded lengths the key and signature must have, and the checks beyond length.
TEST(VerifySignature, KeyAndSignatureEncodings) {
  Signer s;
  std::string raw = s.raw_public();
  std::string sig_raw = s.sign(signed_statement("alice", "tool", "1.0.0", k_integrity));
  auto verify = [&](const std::string& pub, const std::string& sig) {
    return verify_signature("alice", "tool", "1.0.0", k_integrity, sig, pub);
  };
  std::string sig = b64(sig_raw);
  EXPECT_TRUE(verify(b64(std::string(12, '\x55') + raw), sig));  // 44 bytes: the leading 12 are not examined
  // Other key lengths fail: 33, 31 and 43 bytes.
  EXPECT_FALSE(verify(b64(raw + "x"), sig));
  EXPECT_FALSE(verify(b64(raw.substr(1)), sig));
  EXPECT_FALSE(verify(b64(std::string(11, 'a') + raw), sig));
  // Base64 of 32 bytes ends in one '=', so dropping it tests the padding rule; the inserted space
  // tests the alphabet.
  std::string unpadded = b64(raw);
  ASSERT_EQ(unpadded.back(), '=');
  unpadded.pop_back();
  EXPECT_FALSE(verify(unpadded, sig));
  std::string spaced = b64(raw);
  spaced.insert(4, " ");
  EXPECT_FALSE(verify(spaced, sig));
  // Signatures of 63 or 65 bytes fail.
  EXPECT_FALSE(verify(b64(raw), b64(sig_raw.substr(1))));
  EXPECT_FALSE(verify(b64(raw), b64(sig_raw + "x")));
  // Not a point on the curve.
  EXPECT_FALSE(verify(b64(std::string("\x02") + std::string(31, '\0')), sig));
  // S + L is the same scalar but not below the group order: refused.
  static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds L to the S half (bytes 32 to 63) as little-endian numbers, carrying byte to byte; the
  // final carry is dropped.
  std::string malleable = sig_raw;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned v = static_cast<unsigned char>(malleable[32 + i]) + L[i] + carry;
    malleable[32 + i] = static_cast<char>(v & 0xFF);
    carry = v >> 8;
  }
  EXPECT_FALSE(verify(b64(raw), b64(malleable)));
}

// With no pin and no key offered, nothing resolves and no file is created. The first key offered
// is pinned and written as indented JSON keyed by the registry id.
TEST(RegistryKeyPin, TrustOnFirstUse) {
  TempDir prefix;
  fs::path pin = prefix.path() / ".cache" / "registry-keys.json";
  RegistryKey k1{"k1", "PUB1"}, k1b{"k1", "OTHER"}, k2{"k2", "PUB2"};
  EXPECT_FALSE(resolve_registry_key_in(pin, "https://r", std::nullopt));
  EXPECT_FALSE(fs::exists(pin));

  auto got = resolve_registry_key_in(pin, "https://r", k1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->public_key, "PUB1");
  EXPECT_EQ(util::read_file(pin),
            "{\n  \"https://r\": {\n    \"key_id\": \"k1\",\n    \"public_key\": \"PUB1\"\n  }\n}");

  std::string before = util::read_file(pin);
  got = resolve_registry_key_in(pin, "https://r", k1b);  // same id: the pinned public key wins
  EXPECT_EQ(got->public_key, "PUB1");
  // With no key offered, the pin alone answers.
  got = resolve_registry_key_in(pin, "https://r", std::nullopt);
  EXPECT_EQ(got->key_id, "k1");
  // A different key id is an error naming both ids and the pin path, and the file is left byte for
  // byte unchanged.
  try {
    resolve_registry_key_in(pin, "https://r", k2);
    ADD_FAILURE();
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()), "registry signing key for https://r changed (pinned k1, now k2). If this is "
                                     "intentional, delete " +
                                         pin.string() + "; otherwise you may be under attack.");
  }
  EXPECT_EQ(util::read_file(pin), before);

  // Ids differing in case are different registries, appended after the first.
  got = resolve_registry_key_in(pin, "https://R", k2);
  EXPECT_EQ(got->key_id, "k2");
  auto doc = Json::parse(util::read_file(pin));
  EXPECT_EQ(doc.begin().key(), "https://r");
  EXPECT_EQ(doc.size(), 2u);
}

// A file that is not a JSON object counts as no pin, and so does an entry lacking a public key.
// The offered key is then written, replacing the whole file or just that entry, while other
// top-level keys stay in place.
TEST(RegistryKeyPin, MalformedFilesCountAsNoPin) {
  RegistryKey k{"k9", "PUB9"};
  struct Case {
    const char* content;
    const char* after;
  };
  for (Case c : {Case{"null", "{\"r\":{\"key_id\":\"k9\",\"public_key\":\"PUB9\"}}"},
                 Case{"not json", "{\"r\":{\"key_id\":\"k9\",\"public_key\":\"PUB9\"}}"},
                 Case{"[1]", "{\"r\":{\"key_id\":\"k9\",\"public_key\":\"PUB9\"}}"},
                 Case{"{\"a\":1,\"r\":{\"key_id\":\"old\"},\"z\":2}",
                      "{\"a\":1,\"r\":{\"key_id\":\"k9\",\"public_key\":\"PUB9\"},\"z\":2}"}}) {
    TempDir prefix;
    auto pin = prefix.write(".cache/registry-keys.json", c.content);
    auto got = resolve_registry_key_in(pin, "r", k);
    ASSERT_TRUE(got) << c.content;
    EXPECT_EQ(got->key_id, "k9");
    EXPECT_EQ(Json::parse(util::read_file(pin)).dump(), c.after) << c.content;
  }
}

// A regular file named .cache blocks creating the pin's folder, so the write fails with a message
// that begins by naming the pin path.
TEST(RegistryKeyPin, WriteFailureNamesThePin) {
  TempDir prefix;
  prefix.write(".cache", "a file where the folder should be");
  fs::path pin = prefix.path() / ".cache" / "registry-keys.json";
  try {
    resolve_registry_key_in(pin, "r", RegistryKey{"k", "p"});
    ADD_FAILURE();
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("writing key pin " + pin.string() + ": ", 0), 0u) << e.what();
  }
}
