#pragma once
// Images uploaded to a page and embedded into an issue, reply or comment
// body as markdown, before that body is posted.
#include <optional>
#include <string>

#include "client/rezo_client.hpp"

namespace commands::attach {

/// "image/png", "image/jpeg", "image/gif" or "image/webp" from the text
/// after the path's last '.' (the whole path without one), any case.
std::optional<std::string> mime_for(const std::string& image_path);

/// "![alt](url)" with the path's file stem as alt text ("image" when none).
std::string markdown_embed(const std::string& image_path, const std::string& url);

/// The body, a blank line and the embed; the embed alone when the body is
/// absent or only white space.
std::string append_embed(const std::optional<std::string>& body, const std::string& embed);

/// Uploads the image as an attachment of the page `reference` ("owner/slug")
/// and returns the body with its markdown embed added. The file is checked
/// before anything is sent ("reading image ..."); a refused upload ends the
/// process through output::emit_error; a reply without a string "url"
/// throws.
std::string embed_image(const client::RezoClient& client, const std::string& reference, const std::string& image_path,
                        const std::optional<std::string>& body);

/// The page an attachment belongs to: `page` when given (no request),
/// else "owner/slug" from the view at `view_path` (a refused view ends the
/// process through output::emit_error). `kind` names the thing in the error
/// raised when the view does not expose its page.
std::string page_for_image(const client::RezoClient& client, const std::optional<std::string>& page,
                           const std::string& view_path, const std::string& kind);

}  // namespace commands::attach
