/*
 * Lists every top-level verb's word with a one-line description, as a vector of VerbInfo rows
 * handed out by reference. The words and texts match the rows of k_verbs in verbs.hpp, in the same
 * order, but they are written out here on their own rather than read from that table.
 */
#include "commands/verbs.hpp"

namespace commands {

// The function-local static is built on the first call only, and that first build is thread-safe.
// The returned reference then stays valid for the rest of the program.
const std::vector<VerbInfo>& verbs() {
  static const std::vector<VerbInfo> table = {
      {"whoami", "Print the current user and auth context"},
      {"auth", "Get or set the API token"},
      {"config", "Manage CLI configuration (registry URL, token, insecure TLS)"},
      {"api", "Make a raw authenticated API request"},
      {"doctor", "Diagnose CLI setup (token, registry, connectivity)"},
      {"status", "Show an open-work rollup across the wiki (server endpoint pending)"},
      {"health", "Check registry health"},
      {"skills", "Install / list / remove the bundled AI agent skills"},
      {"self-update", "Update the CLI to the latest published binary for this platform"},
      {"watch", "Show or set your watch state for a page's notifications"},
      {"notifications", "Show or set your account-wide notification default"},
      {"alias", "Define local command shortcuts"},
      {"secret", "Manage a page's secrets (write-only)"},
      {"repo", "Operations on a page's repo"},
      {"pkg", "Package management"},
      {"release", "Releases and downloadable assets"},
      {"issue", "Issues on a page"},
      {"pr", "Pull requests"},
      {"page", "Page hero, visibility, stars, stats"},
      {"discover", "Search and discovery"},
      {"admin", "Moderation, scoring, maintenance (superuser)"},
      {"shortcut", "Short aliases that resolve to a page"},
      {"breadcrumb", "Third-party trail-markers on others' pages"},
      {"family", "Parent/child page families (anchor + member pages)"},
  };
  return table;
}

}  // namespace commands
