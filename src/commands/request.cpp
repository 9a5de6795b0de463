/*
 * Builds and sends the CLI's HTTP requests. Routes come from templates whose "{}" holes are
 * filled, in order, with encoded pieces, followed by a Query string. send, call, expect_ok and
 * fetch differ only in how a reply ends the command: finish prints an envelope, an unavailable
 * notice or an error, while fetch throws. Multipart forms stream file parts from disk in chunks.
 * Downloads stream a 2xx body through a relay into an atomic file, hashing it on the way, and make
 * the folders and the file only once a body arrives.
 */
#include "commands/request.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

#include "commands/common.hpp"
#include "core/integrity.hpp"
#include "output/output.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/relay.hpp"
#include "util/text.hpp"

namespace commands::req {

// The return after the switch covers values outside the enum.
const char* method_text(Method m) {
  switch (m) {
  case Method::Get:
    return "GET";
  case Method::Post:
    return "POST";
  case Method::Put:
    return "PUT";
  case Method::Patch:
    return "PATCH";
  case Method::Delete:
    return "DELETE";
  }
  return "GET";
}

namespace {

[[noreturn]] void refuse_reference(const std::string& reference) {
  throw util::Error("'" + reference + "' names no page: the owner and the slug must not be empty");
}

// One overload per Piece alternative, chosen by std::visit in path().
struct Encode {
  std::string operator()(const Seg& s) const { return common::path_segment(s.text); }
  // A Ref is checked before encoding, so "owner/" or "/slug" throws before any request is sent.
  std::string operator()(const Ref& r) const {
    checked_ref(r.text);
    return common::pkg_path_segment(r.text);
  }
  std::string operator()(const RefSlug& r) const {
    // For "a/b/c", last_part gives "c" and otherwise "b/c". An empty slug, as in "owner/", is
    // refused.
    auto slash = r.last_part ? r.text.rfind('/') : r.text.find('/');
    std::string slug = slash == std::string::npos ? r.text : r.text.substr(slash + 1);
    if (slug.empty()) refuse_reference(r.text);
    return common::path_segment(slug);
  }
  // Each "/"-separated piece is encoded on its own and the slashes are kept, so nested paths stay
  // nested. Empty pieces, as in "a//b", stay empty.
  std::string operator()(const RepoPath& p) const {
    std::string out;
    std::size_t start = 0;
    for (;;) {
      auto slash = p.text.find('/', start);
      out += common::path_segment(p.text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      out += '/';
      start = slash + 1;
    }
    return out;
  }
};

}  // namespace

// The owner may be absent (a bare slug), but a present owner must not be empty.
common::Ref checked_ref(const std::string& reference) {
  common::Ref ref = common::split_ref(reference);
  if (ref.slug.empty() || (ref.owner && ref.owner->empty())) refuse_reference(reference);
  return ref;
}

// Holes are filled left to right: "/api/pages/{}/files/{}" needs exactly two pieces. Any mismatch
// is a std::logic_error, a coding mistake rather than a user error.
std::string path(std::string_view tmpl, std::initializer_list<Piece> pieces) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto piece = pieces.begin();
  std::size_t pos = 0;
  for (;;) {
    auto hole = tmpl.find("{}", pos);
    if (hole == std::string_view::npos) break;
    if (piece == pieces.end()) throw std::logic_error("request path has more holes than pieces");
    out.append(tmpl.substr(pos, hole - pos));
    out += std::visit(Encode{}, *piece++);
    // Skip the two characters of "{}" before searching for the next hole.
    pos = hole + 2;
  }
  if (piece != pieces.end()) throw std::logic_error("request path has more pieces than holes");
  out.append(tmpl.substr(pos));
  return out;
}

// Only the value is percent-encoded; the key is appended as given. An unset value adds nothing.
Query& Query::add(std::string key, std::optional<std::string> value) {
  if (value) pairs_.emplace_back(std::move(key), common::percent_encode(*value));
  return *this;
}

Query& Query::add(std::string key, std::optional<std::uint64_t> value) {
  if (value) pairs_.emplace_back(std::move(key), std::to_string(*value));
  return *this;
}

// An off flag is left out entirely rather than sent as "false".
Query& Query::flag(std::string key, bool on) {
  if (on) pairs_.emplace_back(std::move(key), "true");
  return *this;
}

// The first pair gets "?" and the rest "&", as in "?path=a&ref=main". With no pairs the result is
// "", so callers can always append it.
std::string Query::str() const {
  std::string out;
  for (const auto& [k, v] : pairs_) {
    out += out.empty() ? '?' : '&';
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

client::Response send(const client::RezoClient& client, const Request& request) {
  return client.send_raw(method_text(request.method), request.target, request.body);
}

client::Response send_keeping(const client::RezoClient& client, const Request& request,
                              const std::vector<std::string>& keep) {
  return client.send_keeping(method_text(request.method), request.target, request.body, keep);
}

namespace {

// An HTTP method is a token: anything else (a space, a line break) would
// rewrite the request line.
bool valid_method(const std::string& m) {
  if (m.empty()) return false;
  static const std::string tchar = "!#$%&'*+-.^_`|~";
  for (unsigned char c : m)
    if (!(std::isalnum(c) || tchar.find(static_cast<char>(c)) != std::string::npos)) return false;
  return true;
}

}  // namespace

client::Response send_custom(const client::RezoClient& client, const std::string& method_text,
                             const std::string& target, const std::optional<Json>& body) {
  // Upper-cased before validation, so "get" is sent as "GET".
  std::string method = util::to_upper(method_text);
  if (!valid_method(method)) throw util::Error("invalid HTTP method");
  return client.send_raw(method, target, body);
}

client::BytesResponse get_bytes(const client::RezoClient& client, const std::string& target) {
  return client.get_bytes(target);
}

bool not_deployed(NotDeployed rule, const client::Response& reply) {
  switch (rule) {
  case NotDeployed::Uncoded404:
    return output::is_not_deployed(reply.status, reply.body);
  case NotDeployed::Uncoded404Or405:
    return reply.status == 405 || output::is_not_deployed(reply.status, reply.body);
  case NotDeployed::Uncoded404OrUncoded405:
    // A 405 is judged as if it were a 404, so only an uncoded 405 counts, unlike the rule above,
    // which accepts any 405.
    return output::is_not_deployed(reply.status == 405 ? 404 : reply.status, reply.body);
  case NotDeployed::Any404:
    return reply.status == 404;
  }
  return false;
}

hints::Hint not_deployed_hint(std::string message, std::optional<std::string> action, std::optional<std::string> cmd) {
  auto hint = hints::Hint::warn("ENDPOINT_NOT_YET_AVAILABLE", std::move(message));
  if (action) hint = std::move(hint).with_action(std::move(*action));
  if (cmd) hint.cmd = std::move(cmd);
  return hint;
}

// On success, on_ok may inspect the body and add hints before it is printed. A failure falls back
// to emit_error unless the Ending declares an unavailable rule and the reply matches it.
void finish(client::Response reply, const Ending& ending) {
  if (ok(reply.status)) {
    hints::Hints hs;
    if (ending.on_ok) ending.on_ok(reply.body, hs);
    if (ending.hints_after_catalog)
      output::emit_after_catalog(std::move(reply.body), std::move(hs), ending.catalog_page);
    else
      output::emit(std::move(reply.body), std::move(hs));
    return;
  }
  if (ending.when_unavailable && not_deployed(ending.when_unavailable->rule, reply)) {
    output::unavailable(ending.when_unavailable->data, {ending.when_unavailable->hint});
    return;
  }
  output::emit_error(reply.status, std::move(reply.body));
}

void call(const client::RezoClient& client, const Request& request, const Ending& ending) {
  finish(send(client, request), ending);
}

// Returns the body on success; a failure is handed to emit_error first.
Json expect_ok(const client::RezoClient& client, const Request& request) {
  auto reply = send(client, request);
  if (!ok(reply.status)) output::emit_error(reply.status, std::move(reply.body));
  return std::move(reply.body);
}

// Throws instead of printing. For example: "GET /api/x returned 500: boom", using the body's
// "error" text or else the compact JSON.
Json fetch(const client::RezoClient& client, const Request& request) {
  client::Response reply = send(client, request);
  if (ok(reply.status)) return std::move(reply.body);
  std::string message;
  if (auto e = util::string_at(reply.body, "error"))
    message = *e;
  else
    message = util::dump_compact(reply.body);
  throw util::Error(std::string(method_text(request.method)) + " " + request.target + " returned " +
                    std::to_string(reply.status) + ": " + message);
}

// ---- multipart ----

namespace {

// CR and LF are always percent-encoded so that a name cannot end the header line; quotes and
// backslashes follow the chosen escape mode.
std::string quote(const std::string& s, FileNameEscape escape) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else if (c == '"')
      out += escape == FileNameEscape::Percent ? "%22" : "\\\"";
    else if (c == '\\' && escape == FileNameEscape::Backslash)
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

// Four random 32-bit values as eight hex digits each add 32 hex characters after the fixed prefix.
std::string boundary() {
  std::random_device rd;
  std::string b = "------------------------vorn";
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", rd());
    b += buf;
  }
  return b;
}

}  // namespace

Multipart& Multipart::text(std::string name, std::string value) {
  parts_.push_back(Part{std::move(name), std::nullopt, std::nullopt, std::move(value), std::nullopt, 0});
  return *this;
}

Multipart& Multipart::bytes(std::string name, std::string filename, std::string data,
                            std::optional<std::string> content_type) {
  parts_.push_back(
      Part{std::move(name), std::move(filename), std::move(content_type), std::move(data), std::nullopt, 0});
  return *this;
}

Multipart& Multipart::file(std::string name, std::string filename, const std::filesystem::path& source,
                           std::optional<std::string> content_type) {
  // When open_sendable hands back bytes, the part holds them in memory; otherwise only the path
  // and size are kept, and the content is read when the body is sent.
  util::SendableFile f = util::open_sendable(source);
  if (f.bytes) return bytes(std::move(name), std::move(filename), std::move(*f.bytes), std::move(content_type));
  parts_.push_back(Part{std::move(name), std::move(filename), std::move(content_type), {}, source, f.size});
  return *this;
}

// Header text and in-memory data accumulate in pending, which is flushed as its own chunk just
// before each file chunk. Consecutive non-file parts therefore share one chunk.
client::StreamBody Multipart::build() const {
  std::string b = boundary();
  client::StreamBody body;
  body.content_type = "multipart/form-data; boundary=" + b;
  std::string pending;
  for (const auto& part : parts_) {
    pending += "--" + b + "\r\n";
    pending += "Content-Disposition: form-data; name=\"" + quote(part.name, escape_) + "\"";
    if (part.filename) pending += "; filename=\"" + quote(*part.filename, escape_) + "\"";
    pending += "\r\n";
    if (part.content_type) pending += "Content-Type: " + *part.content_type + "\r\n";
    pending += "\r\n";
    if (part.source) {
      body.chunks.push_back(client::BodyChunk{std::move(pending), std::nullopt, 0});
      pending.clear();
      body.chunks.push_back(client::BodyChunk{{}, part.source, part.size});
    } else {
      pending += part.data;
    }
    // Every part's content, whether from a file or from memory, ends with CRLF before the next
    // delimiter.
    pending += "\r\n";
  }
  // The closing delimiter has the trailing "--" and always forms the last chunk.
  pending += "--" + b + "--\r\n";
  body.chunks.push_back(client::BodyChunk{std::move(pending), std::nullopt, 0});
  return body;
}

client::Response send_form(const client::RezoClient& client, const std::string& target, const Multipart& form,
                           Method method) {
  return client.send_stream(method_text(method), target, form.build());
}

// ---- download ----

namespace {

// GETs `target`: a 2xx body goes to `sink` as it arrives; any other
// reply comes back as its JSON body. Past its first chunks a body is
// handed to `sink` on a second thread (and a digest hashes on a third), so
// writing and hashing overlap receiving instead of taking turns with it.
Download stream(const client::RezoClient& client, const std::string& target, const client::BodySink& sink) {
  util::ChunkRelay relay(sink);
  client::BytesResponse reply = client.get_stream(target, [&](std::string_view chunk) { relay.push(chunk); });
  Download out;
  out.status = reply.status;
  // The relay is finished only for a 2xx reply; an error body is converted to JSON instead.
  if (ok(reply.status))
    relay.finish();
  else
    out.body = client::body_to_json(reply.status, std::move(reply.bytes));
  return out;
}

}  // namespace

Download download(const client::RezoClient& client, const std::string& target, const std::filesystem::path& dest) {
  core::integrity::Sha256 digest;
  std::optional<util::AtomicFile> file;
  util::MadeDirs made;
  std::uint64_t size = 0;
  // Folders and the file come only with a body to keep.
  auto open = [&] {
    // made records the folders created here, so a failure can remove exactly those.
    made = util::create_missing_dirs(dest.parent_path());
    // A link at a server-named path is replaced, never written through.
    util::AtomicFile::Options options;
    options.follow_link = false;
    options.sync = false;
    // A killed clone, pull or release download leaves its temporary file in
    // the user's folder; the next run of the same target takes it away.
    options.remove_leftovers = true;
    file.emplace(dest, options);
  };
  try {
    Download out = stream(client, target, [&](std::string_view chunk) {
      // Opened lazily, so a non-2xx reply creates neither folders nor a file.
      if (!file) open();
      digest.update(chunk);
      size += chunk.size();
      file->write(chunk);
    });
    if (!ok(out.status)) return out;
    // A 2xx reply with no chunks still commits an empty file.
    if (!file) open();  // an empty body is an empty file
    file->commit();
    out.size = size;
    out.sha256 = digest.hex();
    return out;
  } catch (...) {
    // The uncommitted file is dropped before the folders made for it are removed, and the
    // exception is rethrown.
    file.reset();
    util::remove_made_dirs(made);
    throw;
  }
}

// Streams the body only to hash and count it; nothing is written.
Download digest(const client::RezoClient& client, const std::string& target) {
  core::integrity::Sha256 sha;
  std::uint64_t size = 0;
  Download out = stream(client, target, [&](std::string_view chunk) {
    sha.update(chunk);
    size += chunk.size();
  });
  if (!ok(out.status)) return out;
  out.size = size;
  out.sha256 = sha.hex();
  return out;
}

Measured measure(const client::RezoClient& client, const std::string& target) {
  std::uint64_t size = 0;
  Download out = stream(client, target, [&](std::string_view chunk) { size += chunk.size(); });
  // The size is reported only for a 2xx reply and is 0 otherwise.
  return Measured{out.status, ok(out.status) ? size : 0};
}

}  // namespace commands::req
