#pragma once
// Signed fixture packages: an Ed25519 key standing in for the registry's
// signing key, gzip-compressed tar archives built entry by entry (hostile
// ones included), and the resolve entry the registry would send for them.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "util/json.hpp"

namespace testsupport {

/// A fresh Ed25519 key pair per instance.
class TestKey {
public:
  explicit TestKey(std::string key_id = "test-key-1");
  ~TestKey();
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  const std::string& key_id() const { return key_id_; }
  /// Base64 of the raw 32-byte public key.
  std::string public_key() const;
  /// Base64 of the 64-byte signature over `message`.
  std::string sign(const std::string& message) const;
  /// The body of GET /api/signing-key: {key_id, public_key}.
  Json signing_key_body() const;

private:
  std::string key_id_;
  void* key_ = nullptr;  // EVP_PKEY
};

/// One archive member. `type` is a file-type value of <sys/stat.h>
/// (S_IFREG, S_IFDIR, S_IFLNK, S_IFIFO, ...).
struct TarMember {
  std::string name;
  std::string content;  // a file's bytes, or the link target
  unsigned type = S_IFREG;
  unsigned perm = 0644;
  bool hardlink = false;  // `content` names the hard link's target

  static TarMember file(std::string name, std::string content, unsigned perm = 0644) {
    return {std::move(name), std::move(content), S_IFREG, perm, false};
  }
  static TarMember dir(std::string name, unsigned perm = 0755) { return {std::move(name), "", S_IFDIR, perm, false}; }
  static TarMember symlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), S_IFLNK, 0777, false};
  }
  static TarMember hard(std::string name, std::string target) {
    return {std::move(name), std::move(target), S_IFREG, 0644, true};
  }
};

/// The bytes of a gzip-compressed tar holding `members` in order, exactly
/// as given (no name is cleaned).
std::string make_tgz(const std::vector<TarMember>& members);

/// "sha256-" and the 64 lower-case hex digits of the bytes' SHA-256.
std::string integrity_of(const std::string& bytes);

/// A package as the registry holds it once published and signed.
struct SignedPackage {
  std::string owner, slug, version;
  std::string type = "app";
  std::string tgz;        // the archive bytes served for `tarball`
  std::string integrity;  // of `tgz`
  std::string signature;  // over the signed statement
  std::string key_id;

  /// "owner/slug".
  std::string name() const { return owner + "/" + slug; }
  /// The download path the entry names.
  std::string tarball() const { return "/api/packages/" + owner + "/" + slug + "/-/" + slug + "-" + version + ".tgz"; }
  /// The resolve entry: name, owner, slug, version, type, tarball,
  /// integrity, signature, signing_key_id, dependencies.
  Json entry() const;
};

/// Packs `members` (by default "./package.json" naming the package) and
/// signs "radarav-sig-v1\n<owner>/<slug>@<version>\n<integrity>" with `key`.
SignedPackage sign_package(const TestKey& key, const std::string& owner, const std::string& slug,
                           const std::string& version, std::vector<TarMember> members = {});

/// Re-signs `pkg` after its members, version or owner were changed by hand.
void resign(const TestKey& key, SignedPackage& pkg);

}  // namespace testsupport
