#pragma once
// The one request toolkit every registry verb is written on: a request
// description (method, path built from encoded pieces, query, ordered
// body), a declared ending, multipart forms and streaming downloads.
//
//   req::call(c, {Method::Delete, req::path("/api/pages/{}/secrets/{}", {Ref{a.reference}, Seg{a.name}})});
//   req::call(c, {Method::Post, "/api/shortcuts",
//                 Body().set("shortcut", a.name).set("target", a.target).opt("note", a.note)});
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/rezo_client.hpp"
#include "commands/common.hpp"
#include "hints/hint.hpp"
#include "util/json.hpp"

namespace commands::req {

enum class Method { Get, Post, Put, Patch, Delete };

/// "GET", "POST", ...
const char* method_text(Method m);

/// One path segment from a user's text ("." and ".." can never act as dot segments).
struct Seg {
  std::string text;
};
/// A page reference "owner/slug" (owner and slug encoded apart) or a bare slug.
/// An empty owner or slug is refused (see `checked_ref`).
struct Ref {
  std::string text;
};
/// Only the slug of a page reference, as one segment: the text after the
/// first "/" (after the last one with `last_part`), the whole reference
/// without one. The owner plays no role; an empty slug is refused.
struct RefSlug {
  std::string text;
  bool last_part = false;
};
/// A repository file path: each "/"-separated piece encoded, the slashes kept.
struct RepoPath {
  std::string text;
};
using Piece = std::variant<Seg, Ref, RefSlug, RepoPath>;

/// Splits a page reference at its first "/"; throws util::Error "'{}' names
/// no page: ..." when the owner (with a "/") or the slug is empty, since an
/// empty piece would move a request to another route.
common::Ref checked_ref(const std::string& reference);

/// Fills each "{}" of `tmpl` with the next piece, encoded by its kind.
/// The number of pieces must equal the number of "{}" (a logic error
/// otherwise). A refused reference throws before anything is sent.
std::string path(std::string_view tmpl, std::initializer_list<Piece> pieces = {});

/// Query pairs in the order added; absent values are left out. Values are
/// percent-encoded, keys are literal.
class Query {
public:
  Query& add(std::string key, std::optional<std::string> value);
  Query& add(std::string key, std::optional<std::uint64_t> value);
  Query& add(std::string key, const char* value) { return add(std::move(key), std::optional<std::string>(value)); }
  /// "key=true" when `on`, nothing otherwise.
  Query& flag(std::string key, bool on);
  /// "?k=v&k2=v2", or "" when no pair is present.
  std::string str() const;

private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

/// A JSON object body whose keys go out in the order they are added.
class Body {
public:
  Body() : json_(Json::object()) {}
  Body& set(const std::string& key, Json value) {
    json_[key] = std::move(value);
    return *this;
  }
  /// Absent -> key left out.
  template <class T> Body& opt(const std::string& key, const std::optional<T>& value) {
    if (value) json_[key] = *value;
    return *this;
  }
  /// Absent -> JSON null.
  template <class T> Body& or_null(const std::string& key, const std::optional<T>& value) {
    json_[key] = value ? Json(*value) : Json(nullptr);
    return *this;
  }
  const Json& json() const& { return json_; }
  Json json() && { return std::move(json_); }

private:
  Json json_;
};

/// What is sent: method, target (path plus query) and an optional JSON body.
struct Request {
  Method method = Method::Get;
  std::string target;
  std::optional<Json> body;

  Request(Method m, std::string t) : method(m), target(std::move(t)) {}
  Request(Method m, std::string t, Json b) : method(m), target(std::move(t)), body(std::move(b)) {}
  Request(Method m, std::string t, Body b) : method(m), target(std::move(t)), body(std::move(b).json()) {}
};

/// Sends the request; the status is not judged. Transport errors throw.
client::Response send(const client::RezoClient& client, const Request& request);

/// send, keeping only the members named in `keep` (none of a reply that is not an object), for
/// a verb that reads a part of one reply while it holds another.
client::Response send_keeping(const client::RezoClient& client, const Request& request,
                              const std::vector<std::string>& keep);

/// Sends a request whose method is a user's text (the `api` verb): it is
/// upper-cased, and refused with util::Error "invalid HTTP method" before
/// anything is sent unless it is an HTTP token. The status is not judged.
client::Response send_custom(const client::RezoClient& client, const std::string& method_text,
                             const std::string& target, const std::optional<Json>& body);

/// True for 200..299. The client's streaming sink judges the same range
/// itself: the client sits below this toolkit.
inline bool ok(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

/// When a reply means "this registry has not deployed the route".
enum class NotDeployed {
  Uncoded404,              // 404 whose body is not an object holding "code"
  Uncoded404Or405,         // the same, and any 405
  Uncoded404OrUncoded405,  // a 404 or 405 whose body is not an object holding "code"
  Any404,                  // any 404, coded or not
};
bool not_deployed(NotDeployed rule, const client::Response& reply);

/// The ENDPOINT_NOT_YET_AVAILABLE hint (level warn).
hints::Hint not_deployed_hint(std::string message, std::optional<std::string> action = std::nullopt,
                              std::optional<std::string> cmd = std::nullopt);

/// The "unavailable" answer of a verb whose route may not be deployed.
struct Unavailable {
  Json data;
  hints::Hint hint;
  NotDeployed rule = NotDeployed::Uncoded404;
};

/// A verb's declared ending: `Ending().ok(...).unavailable(...)`.
struct Ending {
  using OnOk = std::function<void(Json& data, hints::Hints& hints)>;
  /// Runs on a 2xx reply before it is emitted: reshape the data, add hints
  /// (they come before the catalog's own unless `after_catalog`).
  OnOk on_ok;
  /// on_ok's hints follow the catalog's, whose commands name `catalog_page`
  /// (a placeholder when absent).
  bool hints_after_catalog = false;
  std::optional<std::string> catalog_page;
  /// Checked before the error ending.
  std::optional<Unavailable> when_unavailable;

  Ending& ok(OnOk f) {
    on_ok = std::move(f);
    return *this;
  }
  Ending& after_catalog(std::optional<std::string> page_ref = std::nullopt) {
    hints_after_catalog = true;
    catalog_page = std::move(page_ref);
    return *this;
  }
  Ending& unavailable(Unavailable u) {
    when_unavailable = std::move(u);
    return *this;
  }
};

/// Ends the command for `reply`: 2xx -> output::emit; the not-deployed rule
/// -> "unavailable" on stdout (exit 0 later); else output::emit_error (exit 1).
void finish(client::Response reply, const Ending& ending = {});

/// send, then finish.
void call(const client::RezoClient& client, const Request& request, const Ending& ending = {});

/// For verbs of several requests: sends, returns the 2xx body, or ends the
/// command through output::emit_error.
Json expect_ok(const client::RezoClient& client, const Request& request);

/// Sends; returns the 2xx body or throws util::Error
/// "{method} {target} returned {status}: {message}", the message being the
/// reply's "error" text or else the compact reply (for verbs whose refusals
/// are error values rather than the HTTP error envelope).
Json fetch(const client::RezoClient& client, const Request& request);

/// GETs `target` and returns the reply's own bytes whole, whatever the
/// status (for a body shown or hashed as sent, never read as JSON). A body
/// cut short throws "reading bytes from {url}: ...".
client::BytesResponse get_bytes(const client::RezoClient& client, const std::string& target);

// ---- multipart/form-data ----

/// How a part's file name is escaped inside its quoted header value.
enum class FileNameEscape {
  Percent,    // '"' -> %22 (and CR, LF -> %0D, %0A)
  Backslash,  // '"' -> \" and '\' -> \\ (CR, LF -> %0D, %0A)
};

/// Parts in order, each with exactly the name, file name and content type
/// given; nothing is added. File parts are read while the body is sent.
class Multipart {
public:
  explicit Multipart(FileNameEscape escape = FileNameEscape::Percent) : escape_(escape) {}
  /// A text field: no file name, no content type.
  Multipart& text(std::string name, std::string value);
  /// A part whose content is `data`.
  Multipart& bytes(std::string name, std::string filename, std::string data,
                   std::optional<std::string> content_type = std::nullopt);
  /// A part whose content is the file at `source`, opened now so that a
  /// file that cannot be read stops the verb before anything is sent
  /// (util::Error with the OS text alone). A regular file of known size is
  /// streamed from disk while sending (one that changes size meanwhile
  /// fails the upload); any other readable file (a pipe, /dev/stdin, a
  /// /proc file) is read whole here.
  Multipart& file(std::string name, std::string filename, const std::filesystem::path& source,
                  std::optional<std::string> content_type = std::nullopt);

  /// The Content-Type header value and the body pieces.
  client::StreamBody build() const;

private:
  struct Part {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    std::string data;
    std::optional<std::filesystem::path> source;
    std::uint64_t size = 0;
  };
  FileNameEscape escape_;
  std::vector<Part> parts_;
};

/// Sends the form (POST unless told otherwise); the status is not judged.
client::Response send_form(const client::RezoClient& client, const std::string& target, const Multipart& form,
                           Method method = Method::Post);

// ---- streaming download ----

struct Download {
  std::uint16_t status = 0;
  /// The reply as JSON when the status is not 2xx (nothing is written then).
  Json body;
  /// Lower-case hex SHA-256 of the bytes written, and their count (2xx).
  std::string sha256;
  std::uint64_t size = 0;
};

/// GETs `target` and, on 2xx, streams the body into `dest` while hashing it,
/// through a util::AtomicFile committed only when the whole body arrived
/// (an existing file keeps its permission bits; a link is replaced; no
/// sync: what was fetched can be fetched again; what killed downloads of
/// `dest` left beside it is removed once it is replaced). Missing
/// folders above `dest` are made only once a 2xx body is to be kept. Nothing
/// is left behind on failure; a failed write or folder is util::Error with
/// the OS text alone.
/// Three fetches stay outside it: the self-update binary (nothing is
/// written before its digest is checked), skill files (another service,
/// over plain HTTP) and the install's move of a checked tarball into the
/// cache (a rename of a file already downloaded here, not a fetch).
Download download(const client::RezoClient& client, const std::string& target, const std::filesystem::path& dest);

/// GETs `target` and hashes a 2xx body as it arrives, writing nothing
/// (`sha256` and `size` as for download).
Download digest(const client::RezoClient& client, const std::string& target);

/// GETs `target` and counts a 2xx body's bytes as they arrive, keeping
/// none of them (a probe that a route serves, and how much).
struct Measured {
  std::uint16_t status = 0;
  std::uint64_t size = 0;
};
Measured measure(const client::RezoClient& client, const std::string& target);

}  // namespace commands::req
