/*
 * Runs the registry-side package verbs, each as one request built from a parsed argument struct.
 * The request path comes from req::path, with the package slug as a Ref segment and, for
 * version-scoped verbs, the version as a Seg. Version-scoped verbs refuse a reference without "@"
 * before sending anything. Each verb but vouch ends by emitting an object that echoes what
 * changed, with the raw server answer under "response". vouch reports through an info hint from
 * its success callback instead.
 */
#include "commands/pkg/manage.hpp"

#include "commands/common.hpp"
#include "commands/request.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"

namespace commands::pkg::manage {

using req::Method;

void vouch(const client::RezoClient& client, const VouchArgs& args) {
  // Only the slug is used; any "@version" in the reference is dropped, so a vouch targets the
  // package as a whole.
  const std::string slug = common::parse_slug_spec(args.reference).slug;
  const std::string target = req::path("/api/packages/{}/vouch", {req::Ref{slug}});
  req::Request request =
      args.remove ? req::Request{Method::Delete, target} : req::Request{Method::Post, target, Json::object()};
  const bool remove = args.remove;
  req::call(client, request, req::Ending().ok([&slug, remove](Json& data, hints::Hints& hs) {
    std::string suffix;
    // The total is optional: {"count": 3} makes the hint end " (3 total)", while a missing or
    // non-unsigned count adds no suffix.
    if (data.is_object() && data.contains("count"))
      if (auto n = util::as_unsigned(data["count"])) suffix = " (" + std::to_string(*n) + " total)";
    // A boolean "vouched" from the server wins. Without one the wording follows the flag, so
    // --remove reads as a retraction.
    bool vouched = !remove;
    if (data.is_object() && data.contains("vouched") && data["vouched"].is_boolean())
      vouched = data["vouched"].get<bool>();
    hs.push_back(
        hints::Hint::info("VOUCHED", (vouched ? "vouched for " : "retracted your vouch from ") + slug + suffix));
  }));
}

void dist_tag(const client::RezoClient& client, const DistTagCommand& cmd) {
  std::visit(
      util::overloaded{
          [&](const DistTagCommand::Add& a) {
            // Checked on the raw reference, so a bare slug fails before parsing and before any
            // request is sent.
            if (a.reference.find('@') == std::string::npos)
              throw util::Error("dist-tag add requires an explicit version: <owner>/<slug>@<version>");
            auto spec = common::parse_slug_spec(a.reference);
            Json answer =
                req::fetch(client, {Method::Put,
                                    req::path("/api/packages/{}/dist-tags/{}", {req::Ref{spec.slug}, req::Seg{a.tag}}),
                                    req::Body().set("version", spec.version)});
            Json data = Json::object();
            data["tagged"] = spec.slug + "@" + spec.version;
            data["tag"] = a.tag;
            data["response"] = std::move(answer);
            output::emit(std::move(data));
          },
          [&](const DistTagCommand::Rm& a) {
            // rm and ls pass the reference whole as the package segment, without splitting it into
            // slug and version.
            Json answer = req::fetch(client, {Method::Delete, req::path("/api/packages/{}/dist-tags/{}",
                                                                        {req::Ref{a.reference}, req::Seg{a.tag}})});
            Json data = Json::object();
            data["removed_tag"] = a.tag;
            data["from"] = a.reference;
            data["response"] = std::move(answer);
            output::emit(std::move(data));
          },
          [&](const DistTagCommand::Ls& a) {
            output::emit(
                req::fetch(client, {Method::Get, req::path("/api/packages/{}/dist-tags", {req::Ref{a.reference}})}));
          },
      },
      cmd.sub);
}

void deprecate(const client::RezoClient& client, const DeprecateArgs& args) {
  // Message words arrive split. Joining them with single spaces and trimming means no words, or
  // only blank ones, give an empty message, which turns the request into an un-deprecate.
  const std::string message = util::trim(util::join(args.message, " "));
  if (args.reference.find('@') == std::string::npos)
    throw util::Error("deprecate requires an explicit version: <owner>/<slug>@<version>");
  auto spec = common::parse_slug_spec(args.reference);
  Json answer = req::fetch(
      client, {Method::Put, req::path("/api/packages/{}/{}/deprecate", {req::Ref{spec.slug}, req::Seg{spec.version}}),
               req::Body().set("message", message)});
  std::string result = (message.empty() ? "un-deprecated " : "deprecated ") + spec.slug + "@" + spec.version;
  Json data = Json::object();
  data["result"] = result;
  data["response"] = std::move(answer);
  output::emit(std::move(data), {hints::Hint::info("OK", result)});
}

void notes(const client::RezoClient& client, const NotesArgs& args) {
  auto spec = common::parse_slug_spec(args.reference);
  std::string text;
  if (args.file) {
    text = util::with_context("reading " + *args.file, [&] { return util::read_text(*args.file); });
  } else if (args.message) {
    text = *args.message;
  } else {
    throw util::Error("provide --message \"...\" or --file notes.md");
  }
  Json answer = req::fetch(
      client, {Method::Put, req::path("/api/packages/{}/{}/notes", {req::Ref{spec.slug}, req::Seg{spec.version}}),
               req::Body().set("notes", text)});
  Json data = Json::object();
  data["updated"] = spec.slug + "@" + spec.version;
  data["response"] = std::move(answer);
  output::emit(std::move(data));
}

}  // namespace commands::pkg::manage
