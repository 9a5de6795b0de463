/*
 * Builds signed test packages. TestKey holds a fresh OpenSSL Ed25519 key and gives its public half
 * and its signatures base64-encoded. make_tgz turns TarMember values into archive bytes through
 * archive_fixture, and sign_package packs, hashes and signs them into a SignedPackage. resign is
 * where the signature fields are derived: integrity is computed from tgz, then the statement built
 * from owner, slug, version and that integrity is signed and the key id recorded. A package edited
 * by hand must pass through resign again.
 */
#include "signed_package.hpp"

#include <openssl/evp.h>

#include <filesystem>
#include <stdexcept>

#include "archive_fixture.hpp"
#include "cli_runner.hpp"
#include "core/crypto.hpp"
#include "core/integrity.hpp"

namespace testsupport {

namespace {

std::string b64(const std::string& raw) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, padded, plus a NUL. For 32 bytes that
  // is 4*11+1 = 45, and resizing to the returned 44 drops the NUL.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

EVP_PKEY* pkey(void* p) {
  return static_cast<EVP_PKEY*>(p);
}

}  // namespace

TestKey::TestKey(std::string key_id) : key_id_(std::move(key_id)) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* k = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &k) != 1) throw std::runtime_error("keygen");
  EVP_PKEY_CTX_free(ctx);
  key_ = k;
}

TestKey::~TestKey() {
  EVP_PKEY_free(pkey(key_));
}

std::string TestKey::public_key() const {
  std::string raw(32, '\0');
  size_t len = raw.size();
  // Ed25519 public keys are 32 bytes, so the whole buffer is filled.
  EVP_PKEY_get_raw_public_key(pkey(key_), reinterpret_cast<unsigned char*>(raw.data()), &len);
  return b64(raw);
}

std::string TestKey::sign(const std::string& message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 signs the whole message in one pass, so no digest is named and a single EVP_DigestSign
  // call is used.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey(key_));
  std::string sig(64, '\0');
  size_t len = sig.size();
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return b64(sig);
}

Json TestKey::signing_key_body() const {
  Json body = Json::object();
  body["key_id"] = key_id_;
  body["public_key"] = public_key();
  return body;
}

std::string make_tgz(const std::vector<TarMember>& members) {
  TempDir dir;
  std::filesystem::path path = dir.path() / "package.tgz";
  std::vector<archive_fixture::Member> entries;
  for (const auto& m : members) {
    archive_fixture::Member e;
    e.name = m.name;
    e.type = m.type;
    e.content = m.content;
    e.perm = m.perm;
    e.hardlink = m.hardlink;
    entries.push_back(std::move(e));
  }
  // The archive is written to a file in a temporary directory and then read back as bytes.
  archive_fixture::write_tgz(path, entries);
  return slurp(path);
}

std::string integrity_of(const std::string& bytes) {
  return core::integrity::sha256_bytes(bytes);
}

Json SignedPackage::entry() const {
  Json e = Json::object();
  e["name"] = name();
  e["owner"] = owner;
  e["slug"] = slug;
  e["version"] = version;
  e["type"] = type;
  e["tarball"] = tarball();
  e["integrity"] = integrity;
  e["signature"] = signature;
  e["signing_key_id"] = key_id;
  // Dependencies are always an empty object.
  e["dependencies"] = Json::object();
  return e;
}

void resign(const TestKey& key, SignedPackage& pkg) {
  // Integrity must be set before signing because the signed statement includes it.
  pkg.integrity = integrity_of(pkg.tgz);
  pkg.signature = key.sign(core::crypto::signed_statement(pkg.owner, pkg.slug, pkg.version, pkg.integrity));
  pkg.key_id = key.key_id();
}

SignedPackage sign_package(const TestKey& key, const std::string& owner, const std::string& slug,
                           const std::string& version, std::vector<TarMember> members) {
  // With no members, the archive holds only ./package.json, e.g. {"name": "acme/tool", "version":
  // "1.0.0"} for owner acme, slug tool and version 1.0.0.
  if (members.empty())
    members.push_back(TarMember::file("./package.json", "{\"name\": \"" + owner + "/" + slug + "\", \"version\": \"" +
                                                            version + "\"}\n"));
  SignedPackage pkg;
  pkg.owner = owner;
  pkg.slug = slug;
  pkg.version = version;
  pkg.tgz = make_tgz(members);
  resign(key, pkg);
  return pkg;
}

}  // namespace testsupport
