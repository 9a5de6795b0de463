#pragma once
// The `pkg` verbs that change a package's registry-side metadata with one
// request each: vouch, dist-tag, deprecate and notes.
#include "client/rezo_client.hpp"
#include "commands/pkg/args.hpp"

namespace commands::pkg::manage {

/// POST (or, with --remove, DELETE) the package's vouch; a refusal ends
/// through the HTTP error envelope.
void vouch(const client::RezoClient& client, const VouchArgs& args);

/// add / rm / ls. Throws util::Error for `add` without "@" (nothing sent)
/// and for a refused request ("{} {} returned {}: {}").
void dist_tag(const client::RezoClient& client, const DistTagCommand& cmd);

/// Marks a version deprecated, or un-deprecates it with no message words.
/// Throws util::Error for a reference without "@" and for a refusal.
void deprecate(const client::RezoClient& client, const DeprecateArgs& args);

/// Sets a version's release notes from --file (preferred) or --message.
/// Throws util::Error before any request when neither is given or the
/// file cannot be read as UTF-8, and for a refusal.
void notes(const client::RezoClient& client, const NotesArgs& args);

}  // namespace commands::pkg::manage
