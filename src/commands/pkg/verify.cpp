/*
 * Verifies one published version without installing it. It first resolves the registry signing key
 * against its pin, then fetches the manifest, streams the tarball through a SHA-256 digest and
 * checks integrity, signature and key id together. Key resolution runs before the manifest
 * request, so a key problem ends the run before any package data is fetched. The result always
 * carries the expected and computed hashes and a flag per check, and the overall verdict picks
 * emit or fail. Each failed check also adds a warning or error hint.
 */
#include "commands/pkg/verify.hpp"

#include "commands/common.hpp"
#include "commands/pkg/registry.hpp"
#include "commands/request.hpp"
#include "core/crypto.hpp"
#include "core/state.hpp"
#include "hints/catalog.hpp"
#include "output/output.hpp"
#include "util/error.hpp"

namespace commands::pkg::publish {

using req::Method;

namespace {

std::optional<core::crypto::RegistryKey> fetch_key(const client::RezoClient& client) {
  // A throw, a non-2xx reply, or a missing key_id or public_key all give none instead of an error,
  // so an unreachable key endpoint alone does not stop verify.
  try {
    auto reply = req::send(client, {Method::Get, "/api/signing-key"});
    auto id = util::string_at(reply.body, "key_id");
    auto key = util::string_at(reply.body, "public_key");
    if (req::ok(reply.status) && id && key) return core::crypto::RegistryKey{*id, *key};
  } catch (const util::Error&) {
    // No fetched key: the pin, if any, still decides.
  }
  return std::nullopt;
}

// The key against its pin. A fetched key may be pinned, so it is resolved
// under the install lock, as an install does: an install sweeps the pin's
// temporary files, and two runs rewriting the pin file at once would lose
// one's pin. The lock is given up at once: installs do not wait for the
// tarball's download.
std::optional<core::crypto::RegistryKey> pinned_key(const client::RezoClient& client) {
  auto fetched = fetch_key(client);
  if (!fetched) return core::crypto::resolve_registry_key(client.base_url(), fetched);  // nothing to write
  // Held ties the lock to this scope: the destructor releases it when the function returns or
  // resolve_registry_key throws. Copying is deleted so the release cannot run twice.
  struct Held {
    Held() { core::state::acquire_install_lock(); }
    ~Held() { core::state::release_install_lock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  } held;
  return core::crypto::resolve_registry_key(client.base_url(), fetched);
}

}  // namespace

void verify(const client::RezoClient& client, const VerifyArgs& args) {
  const auto spec = common::parse_slug_spec(args.reference);
  const auto key = pinned_key(client);

  const Json manifest = req::expect_ok(client, {Method::Get, registry::manifest_path(spec.slug, spec.version)});
  // The manifest's version wins over the requested one, so "latest" becomes the concrete version
  // used in the tarball path and in the signature check.
  const std::string version = util::string_at(manifest, "version").value_or(spec.version);
  // A missing integrity becomes empty, which makes integrity_ok false below.
  const std::string expected = util::string_at(manifest, "integrity").value_or("");
  const std::string signature = util::string_at(manifest, "signature").value_or("");
  const auto key_id = util::string_at(manifest, "signing_key_id");

  // The owner comes from the ref first, then the manifest's owner, then the part of the manifest's
  // name before the first '/'. For example, name "team/tool" gives owner "team". The name passed
  // to the signature check is always the ref's slug part.
  auto ref = common::split_ref(spec.slug);
  std::optional<std::string> owner = ref.owner;
  if (!owner) {
    if (auto o = util::string_at(manifest, "owner"))
      owner = o;
    else if (auto name = util::string_at(manifest, "name"); name && name->find('/') != std::string::npos)
      owner = name->substr(0, name->find('/'));
  }
  const std::string& name = ref.slug;

  // Hashed as it arrives: the tarball is never held or written.
  auto tarball =
      req::digest(client, req::path("/api/packages/{}/{}/tarball", {req::Ref{spec.slug}, req::Seg{version}}) +
                              req::Query().add("platform", "linux").str());
  if (!req::ok(tarball.status))
    throw util::Error("tarball download for " + owner.value_or("") + "/" + name + "@" + version +
                      " (platform linux) returned HTTP " + std::to_string(tarball.status) +
                      (tarball.status == 404 ? " (a platform-specific package may not publish a tarball for this "
                                               "platform)"
                                             : ""));
  // The "sha256-" prefix is added so the result can be compared with the manifest's integrity
  // string as-is.
  const std::string computed = "sha256-" + tarball.sha256;

  // An empty expected value fails even though hashing succeeded.
  const bool integrity_ok = !expected.empty() && expected == computed;
  const bool signature_ok =
      owner && key && core::crypto::verify_signature(*owner, name, version, expected, signature, key->public_key);
  // A key id missing on either side passes; only two present ids that differ fail.
  const bool key_id_ok = !key_id || !key || *key_id == key->key_id;
  // Requiring a non-empty signature means an unsigned version is never verified, even with
  // matching integrity.
  const bool verified = integrity_ok && signature_ok && key_id_ok && !signature.empty();

  hints::Hints hs = hints::catalog::from_success_body_with(manifest, std::nullopt);
  if (!owner)
    hs.push_back(hints::Hint::warn("OWNER_UNKNOWN", "could not determine the owner; pass an owner-qualified ref")
                     .with_cmd("vorn-wiki pkg verify <owner>/" + name + "@" + version));
  if (!integrity_ok)
    hs.push_back(hints::Hint::error("INTEGRITY_MISMATCH",
                                    "the downloaded tarball sha256 does not match the published integrity"));
  // The SIGNATURE_INVALID and UNSIGNED conditions exclude each other, so at most one of the two
  // hints appears.
  if (!signature.empty() && !signature_ok)
    hs.push_back(hints::Hint::error("SIGNATURE_INVALID",
                                    "the Ed25519 signature did not verify against the pinned registry key"));
  if (signature.empty()) hs.push_back(hints::Hint::warn("UNSIGNED", "this version carries no signature"));

  Json data = Json::object();
  data["package"] = owner.value_or("") + "/" + name;
  data["version"] = version;
  data["integrity"] = {{"expected", expected}, {"computed", computed}, {"ok", integrity_ok}};
  data["signature"] = {{"present", !signature.empty()}, {"ok", signature_ok}};
  // The value is null when the manifest has no signing_key_id.
  data["signing_key_id"] = key_id ? Json(*key_id) : Json(nullptr);
  data["verified"] = verified;
  // Both paths carry the same data and hints; only the verdict decides which ending is used.
  if (verified)
    output::emit(std::move(data), std::move(hs));
  else
    output::fail(std::move(data), std::move(hs));
}

}  // namespace commands::pkg::publish
