/*
 * Declares the success-path hint builders that catalog.cpp defines. Ref is an optional page
 * reference; when it is absent, builders put an "<owner>/<slug>" placeholder into their commands.
 * Each builder returns nothing when its trigger condition does not hold.
 */
#pragma once
// Success-path hints: pure builders that never print and never fail.
#include <cstdint>
#include <optional>
#include <string>

#include "hints/hint.hpp"
#include "util/json.hpp"

namespace hints::catalog {

using Ref = std::optional<std::string>;

Hints from_success_body_with(const Json& body, const Ref& page_ref);
Hints from_hints_array(const Json& body, const Ref& page_ref);
std::optional<Hint> from_success_code(const std::string& code, const std::optional<Json>& data,
                                      const std::optional<std::string>& message, const Ref& page_ref);
std::optional<Hint> empty_repo(const std::string& page_ref, bool has_files);
std::optional<Hint> declare_deps(const Json& manifest, const std::string& package_type);
std::optional<Hint> skill_layout(std::uint64_t user, std::uint64_t dev, std::uint64_t publish, const Ref& page_ref);
// command_line is the command as the user ran it. The hint's cmd appends --limit and --json to it.
std::optional<Hint> truncated_list(const Json& body, const std::string& command_line);
// Always returns a hint, because every caller is authenticated.
Hint whoami_context(const std::optional<std::string>& user, const Json& orgs);
std::optional<Hint> discussion_image(const Json& body);
std::optional<Hint> ownership_context(const std::string& owner, const std::string& slug, bool first_publish,
                                      bool org_requested);
std::optional<Hint> app_skill_location(const std::string& slug, const std::optional<std::string>& package_type,
                                       bool first_publish);
std::optional<Hint> search_sort_reveal(const Json& body, bool sort_given);
std::optional<Hint> search_deprecated_reveal(const Json& body);
std::optional<Hint> changelog_deprecated_reveal(const Json& body);

}  // namespace hints::catalog
