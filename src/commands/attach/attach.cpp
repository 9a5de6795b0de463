/*
 * Turns a local image into a markdown embed in a post body. embed_image reads the file into a
 * multipart form and uploads it to the page's attachments route, then reads the returned url and
 * appends "![stem](url)" to the body. page_for_image supplies the owner/slug that upload needs,
 * either from the caller or from a view's "page" object. The other functions are pure string
 * helpers on that path, deriving the form's file name, the alt text and the content type from the
 * image path.
 */
#include "commands/attach/attach.hpp"

#include <filesystem>

#include "commands/request.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace commands::attach {

namespace {

// The last path component, with "image" when there is none usable. For example "shots/" has an
// empty filename and so gives "image".
std::string file_name(const std::string& image_path) {
  std::string name = std::filesystem::path(image_path).filename().string();
  return name.empty() || name == "." || name == ".." ? "image" : name;
}

// The file name without its last extension: "..png" gives ".", while a
// name whose only dot leads it (".png") is all stem.
std::string file_stem(const std::string& image_path) {
  std::string name = file_name(image_path);
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::optional<std::string> mime_for(const std::string& image_path) {
  // The dot is searched in the whole path, not just the file name. For example "x.d/photo" yields
  // "d/photo" and no type, while "shot.PNG" lower-cases to "png".
  auto dot = image_path.rfind('.');
  std::string ext = util::to_lower(dot == std::string::npos ? image_path : image_path.substr(dot + 1));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  return std::nullopt;
}

std::string markdown_embed(const std::string& image_path, const std::string& url) {
  return "![" + file_stem(image_path) + "](" + url + ")";
}

std::string append_embed(const std::optional<std::string>& body, const std::string& embed) {
  // A body that is only white space is dropped, not kept ahead of the blank line.
  if (!body || util::trim_unicode(*body).empty()) return embed;
  return *body + "\n\n" + embed;
}

std::string embed_image(const client::RezoClient& client, const std::string& reference, const std::string& image_path,
                        const std::optional<std::string>& body) {
  req::Multipart form;
  // The file is read into the form here, before any request, so a missing or unreadable image
  // fails with this context and nothing is uploaded.
  util::with_context("reading image " + image_path,
                     [&] { form.file("file", file_name(image_path), image_path, mime_for(image_path)); });
  auto reply = req::send_form(client, req::path("/api/pages/{}/attachments", {req::Ref{reference}}), form);
  // emit_error does not return, so past this line the reply is a 2xx.
  if (!req::ok(reply.status)) output::emit_error(reply.status, std::move(reply.body));
  // Only a string "url" counts; any other type is treated like a missing one.
  auto url = util::string_at(reply.body, "url");
  if (!url) throw util::Error("attachment upload succeeded but returned no url");
  return append_embed(body, markdown_embed(image_path, *url));
}

std::string page_for_image(const client::RezoClient& client, const std::optional<std::string>& page,
                           const std::string& view_path, const std::string& kind) {
  if (page) return *page;
  // Only reached without --page; a non-2xx view ends the process inside expect_ok.
  Json view = req::expect_ok(client, {req::Method::Get, view_path});
  if (view.is_object())
    if (auto p = view.find("page"); p != view.end() && p->is_object()) {
      auto owner = p->find("owner");
      auto slug = p->find("slug");
      // Both fields must be strings, or control falls through to the error below.
      if (owner != p->end() && owner->is_string() && slug != p->end() && slug->is_string())
        return owner->get<std::string>() + "/" + slug->get<std::string>();
    }
  throw util::Error("--image needs the page for this " + kind +
                    ": pass --page <owner>/<slug> (its view does not expose the page)");
}

}  // namespace commands::attach
