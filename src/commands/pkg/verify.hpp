#pragma once
// `pkg verify`: checks one published version the way the installer would
// (key pin, integrity, Ed25519 signature) without installing it.
#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"

namespace commands::pkg::publish {

/// Resolves the registry key against the pin under the install lock,
/// waiting for an install that holds it (a changed key throws before any
/// other request), fetches the manifest, hashes the tarball while it
/// downloads (nothing is written) and checks the signature. Ends through
/// emit (verified), fail (not verified) or emit_error (manifest refused);
/// throws util::Error otherwise.
void verify(const client::RezoClient& client, const VerifyArgs& args);

}  // namespace commands::pkg::publish
