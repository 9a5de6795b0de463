/*
 * Turns the `page visibility` options into a request body and sends it. An empty body means
 * nothing was asked, so the visibility log is read instead. visibility_body first validates the
 * words and the contradictory flag pairs. It then either expands a named preset from a fixed table
 * into all four fields, or copies only the axes the flags name.
 */
#include <array>

#include "commands/page/page.hpp"
#include "commands/request.hpp"
#include "util/error.hpp"

namespace commands::page {

namespace {

bool public_or_private(const std::string& word) {
  return word == "public" || word == "private";
}

struct Preset {
  const char* name;
  const char* page;
  const char* source;  // nullptr: JSON null
  const char* releases;
  const char* pkg;
};

// Each row sets all four fields at once. The null source in "open" is sent as JSON null rather
// than as a word.
constexpr std::array<Preset, 4> k_presets = {{
    {"open", "public", nullptr, "public", "public"},
    {"licensed", "public", "private", "public", "public"},
    {"preview", "private", "private", "private", "private"},
    {"private", "private", "private", "private", "private"},
}};

Json text_or_null(const char* text) {
  return text ? Json(text) : Json(nullptr);
}

}  // namespace

Json visibility_body(const Visibility& a) {
  if (a.value && !public_or_private(*a.value)) throw util::Error("visibility must be 'public' or 'private'");
  if (a.pkg && !public_or_private(*a.pkg)) throw util::Error("--pkg must be 'public' or 'private'");
  if (a.public_releases && a.private_releases)
    throw util::Error("pass only one of --public-releases / --private-releases");
  if (a.hide_source && a.show_source) throw util::Error("pass only one of --hide-source / --show-source");

  // Validation runs before the preset lookup, so a bad value or --pkg is refused even alongside a
  // preset. Once a preset matches, every other flag is ignored.
  if (a.preset) {
    for (const auto& p : k_presets) {
      if (*a.preset != p.name) continue;
      return req::Body()
          .set("visibility", p.page)
          .set("source_visibility", text_or_null(p.source))
          .set("release_visibility", text_or_null(p.releases))
          .set("pkg_visibility", p.pkg)
          .json();
    }
    throw util::Error("unknown preset '" + *a.preset + "'. Use open | licensed | preview | private.");
  }

  req::Body body;
  body.opt("visibility", a.value);
  if (a.public_releases) body.set("release_visibility", "public");
  // Private releases are sent as null, not as "private".
  if (a.private_releases) body.set("release_visibility", nullptr);
  if (a.hide_source) body.set("source_visibility", "private");
  if (a.show_source) body.set("source_visibility", "public");
  body.opt("pkg_visibility", a.pkg);
  return std::move(body).json();
}

void visibility(const client::RezoClient& client, const Visibility& a) {
  Json body = visibility_body(a);
  if (body.empty()) {
    req::call(client, {req::Method::Get, req::path("/api/pages/{}/visibility-log", {req::Ref{a.reference}})});
    return;
  }
  req::call(client,
            {req::Method::Post, req::path("/api/pages/{}/visibility", {req::Ref{a.reference}}), std::move(body)});
}

}  // namespace commands::page
