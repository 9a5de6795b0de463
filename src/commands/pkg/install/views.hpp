#pragma once
// Read-only views of the installed state: no registry, no lock, no writes.
#include <string>

namespace commands::pkg::install {

/// Emits {count, packages} with one row {name, version, type, owner,
/// dependencies (a count)} per installed entry, in stored order.
void list();

/// Emits {package, reason, dependents} for an installed package: which
/// installed packages declare it as a dependency. Throws util::Error
/// "{name} is not installed" when the resolved name has no entry.
void why(const std::string& reference);

}  // namespace commands::pkg::install
