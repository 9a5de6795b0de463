#pragma once
// The install prefix and everything at its top level: module directories,
// the two state files, the tarball cache and the install lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace core::state {

namespace fs = std::filesystem;

/// The install prefix, resolved anew on every call: RADARAV_PREFIX, else
/// VORN_REZO_PREFIX (an empty value is the empty path), else
/// ~/project/vorn_modules (./project/vorn_modules without a home).
fs::path prefix();

/// Creates the prefix and <prefix>/.cache with their parents. Throws
/// util::Error with the OS error text, no context.
void ensure_prefix();

/// Throws util::Error unless `value` is empty or one plain path piece
/// (`core::paths::is_plain_name`: not ".", "..", free of "/" and NUL). `what` names the piece ("owner",
/// "slug", "version") in the message. Empty is checked by the callers
/// that forbid it.
void check_path_piece(const std::string& what, const std::string& value);

/// <prefix>/<owner>/<slug>, or <prefix>/<slug> when the owner is absent
/// or empty. Throws util::Error for an empty slug, an unsafe piece, or a
/// piece that would land on the prefix's own entries: a top-level name
/// (the owner, or the slug without one) beginning with "." (the state
/// files, the lock, the cache and their temporary siblings), or any piece
/// of the staging form "<name>.tmp-<digits>".
fs::path module_dir_for(const std::optional<std::string>& owner, const std::string& slug);

/// Throws util::Error when the module directory of (owner, slug), to be
/// recorded under `name`, would be, hold or lie inside the module directory
/// of another package recorded in `installed` (an ownerless "acme" over the
/// owner folder of acme/tool, for one). The message names the folder and
/// the other packages.
void check_module_place(const Json& installed, const std::string& name, const std::optional<std::string>& owner,
                        const std::string& slug);

/// <prefix>/.cache/<owner>__<slug>-<version>.tgz (<slug>-<version>.tgz
/// without owner). Creates nothing; throws like module_dir_for.
fs::path cached_tarball_path(const std::optional<std::string>& owner, const std::string& slug,
                             const std::string& version);

/// The parsed .installed.json; an empty object when it is missing,
/// unreadable or not JSON. Never throws.
Json load_installed();

/// Writes .installed.json (pretty, two spaces, no final newline)
/// atomically, after ensure_prefix. A write failure carries the context
/// "writing .installed.json".
void save_installed(const Json& state);

/// The parsed .lock.json, or nullopt when missing, unreadable or not JSON.
std::optional<Json> load_lock();

/// As save_installed, for .lock.json ("writing .lock.json").
void save_lock(const Json& lock);

/// Removes `key` from the object by moving its last entry into the freed
/// position. Returns false (and changes nothing) when the key is absent
/// or `object` is not an object.
bool swap_remove(Json& object, const std::string& key);

/// Takes the exclusive install lock on <prefix>/.install.lock for the rest
/// of the process (a second call returns at once). Waits for another
/// holder after printing a notice on stderr; when the lock file cannot be
/// opened or locked it warns on stderr and goes on unlocked. Throws only
/// when the prefix cannot be created. The descriptor is close-on-exec, so
/// child processes never carry the lock.
void acquire_install_lock();

/// Gives up the install lock if this process holds it. A command's process
/// simply exits; this serves a process that runs several commands in turn
/// (the in-process test runner).
void release_install_lock();

/// The current UTC time as 2024-03-05T07:08:09.045Z.
std::string now_iso8601();

/// The same form for a time since 1970 given as seconds and nanoseconds;
/// negative seconds count as the epoch.
std::string format_iso8601(std::int64_t seconds, std::uint32_t nanos);

}  // namespace core::state
