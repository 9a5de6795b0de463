#include "signed_package.hpp"

#include <openssl/evp.h>

#include <filesystem>
#include <stdexcept>

#include "cli_runner.hpp"
#include "core/archive_api.hpp"
#include "core/crypto.hpp"
#include "core/integrity.hpp"

namespace testsupport {

namespace {

std::string b64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

}  // namespace

TestKey::TestKey(std::string key_id) : key_id_(std::move(key_id)) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* k = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &k) != 1) throw std::runtime_error("keygen");
  EVP_PKEY_CTX_free(ctx);
  key_ = k;
}

TestKey::~TestKey() { EVP_PKEY_free(pkey(key_)); }

std::string TestKey::public_key() const {
  std::string raw(32, '\0');
  size_t len = raw.size();
  EVP_PKEY_get_raw_public_key(pkey(key_), reinterpret_cast<unsigned char*>(raw.data()), &len);
  return b64(raw);
}

std::string TestKey::sign(const std::string& message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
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
  const auto& api = core::archive_api();
  struct archive* a = api.archive_write_new();
  api.archive_write_set_format_gnutar(a);
  api.archive_write_add_filter_gzip(a);
  api.archive_write_open_filename(a, path.c_str());
  for (const auto& m : members) {
    struct archive_entry* e = api.archive_entry_new();
    api.archive_entry_set_pathname(e, m.name.c_str());
    api.archive_entry_set_perm(e, m.perm);
    api.archive_entry_set_mtime(e, 1700000000, 0);
    api.archive_entry_set_filetype(e, m.type);
    if (m.hardlink) {
      api.archive_entry_set_hardlink(e, m.content.c_str());
      api.archive_entry_set_size(e, 0);
    } else {
      if (m.type == S_IFLNK) api.archive_entry_set_symlink(e, m.content.c_str());
      api.archive_entry_set_size(e, m.type == S_IFREG ? static_cast<la_int64_t>(m.content.size()) : 0);
    }
    api.archive_write_header(a, e);
    if (m.type == S_IFREG && !m.hardlink && !m.content.empty()) api.archive_write_data(a, m.content.data(), m.content.size());
    api.archive_entry_free(e);
  }
  api.archive_write_close(a);
  api.archive_write_free(a);
  return slurp(path);
}

std::string integrity_of(const std::string& bytes) { return core::integrity::sha256_bytes(bytes); }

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
  e["dependencies"] = Json::object();
  return e;
}

void resign(const TestKey& key, SignedPackage& pkg) {
  pkg.integrity = integrity_of(pkg.tgz);
  pkg.signature = key.sign(core::crypto::signed_statement(pkg.owner, pkg.slug, pkg.version, pkg.integrity));
  pkg.key_id = key.key_id();
}

SignedPackage sign_package(const TestKey& key, const std::string& owner, const std::string& slug,
                           const std::string& version, std::vector<TarMember> members) {
  if (members.empty())
    members.push_back(TarMember::file(
        "./package.json", "{\"name\": \"" + owner + "/" + slug + "\", \"version\": \"" + version + "\"}\n"));
  SignedPackage pkg;
  pkg.owner = owner;
  pkg.slug = slug;
  pkg.version = version;
  pkg.tgz = make_tgz(members);
  resign(key, pkg);
  return pkg;
}

}  // namespace testsupport
