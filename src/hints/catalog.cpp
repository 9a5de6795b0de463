#include "hints/catalog.hpp"

namespace hints::catalog {
Hints from_success_body_with(const Json&, const Ref&) { return {}; }
Hints from_hints_array(const Json&, const Ref&) { return {}; }
std::optional<Hint> from_success_code(const std::string&, const std::optional<Json>&, const std::optional<std::string>&, const Ref&) { return std::nullopt; }
std::optional<Hint> empty_repo(const std::string&, bool) { return std::nullopt; }
std::optional<Hint> declare_deps(const Json&, const std::string&) { return std::nullopt; }
std::optional<Hint> skill_layout(std::uint64_t, std::uint64_t, std::uint64_t, const Ref&) { return std::nullopt; }
std::optional<Hint> truncated_list(const Json&, const std::string&) { return std::nullopt; }
Hint whoami_context(const std::optional<std::string>&, const Json&) { return Hint::info("WHOAMI_CONTEXT", ""); }
std::optional<Hint> discussion_image(const Json&) { return std::nullopt; }
std::optional<Hint> ownership_context(const std::string&, const std::string&, bool, bool) { return std::nullopt; }
std::optional<Hint> app_skill_location(const std::string&, const std::optional<std::string>&, bool) { return std::nullopt; }
std::optional<Hint> search_sort_reveal(const Json&, bool) { return std::nullopt; }
std::optional<Hint> search_deprecated_reveal(const Json&) { return std::nullopt; }
std::optional<Hint> changelog_deprecated_reveal(const Json&) { return std::nullopt; }
}  // namespace hints::catalog
