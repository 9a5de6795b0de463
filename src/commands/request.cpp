#include "commands/request.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <sys/stat.h>


#include "commands/common.hpp"
#include "core/integrity.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace commands::req {

const char* method_text(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

namespace {

[[noreturn]] void refuse_reference(const std::string& reference) {
  throw util::Error("'" + reference + "' names no page: the owner and the slug must not be empty");
}

struct Encode {
  std::string operator()(const Seg& s) const { return common::path_segment(s.text); }
  std::string operator()(const Ref& r) const {
    checked_ref(r.text);
    return common::pkg_path_segment(r.text);
  }
  std::string operator()(const RefSlug& r) const {
    auto slash = r.last_part ? r.text.rfind('/') : r.text.find('/');
    std::string slug = slash == std::string::npos ? r.text : r.text.substr(slash + 1);
    if (slug.empty()) refuse_reference(r.text);
    return common::path_segment(slug);
  }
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

common::Ref checked_ref(const std::string& reference) {
  common::Ref ref = common::split_ref(reference);
  if (ref.slug.empty() || (ref.owner && ref.owner->empty())) refuse_reference(reference);
  return ref;
}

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
    pos = hole + 2;
  }
  if (piece != pieces.end()) throw std::logic_error("request path has more pieces than holes");
  out.append(tmpl.substr(pos));
  return out;
}

Query& Query::add(std::string key, std::optional<std::string> value) {
  if (value) pairs_.emplace_back(std::move(key), common::percent_encode(*value));
  return *this;
}

Query& Query::add(std::string key, std::optional<std::uint64_t> value) {
  if (value) pairs_.emplace_back(std::move(key), std::to_string(*value));
  return *this;
}

Query& Query::flag(std::string key, bool on) {
  if (on) pairs_.emplace_back(std::move(key), "true");
  return *this;
}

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

bool not_deployed(NotDeployed rule, const client::Response& reply) {
  switch (rule) {
    case NotDeployed::Uncoded404: return output::is_not_deployed(reply.status, reply.body);
    case NotDeployed::Uncoded404Or405:
      return reply.status == 405 || output::is_not_deployed(reply.status, reply.body);
    case NotDeployed::Uncoded404OrUncoded405:
      return output::is_not_deployed(reply.status == 405 ? 404 : reply.status, reply.body);
    case NotDeployed::Any404: return reply.status == 404;
  }
  return false;
}

hints::Hint not_deployed_hint(std::string message, std::optional<std::string> action, std::optional<std::string> cmd) {
  auto hint = hints::Hint::warn("ENDPOINT_NOT_YET_AVAILABLE", std::move(message));
  if (action) hint = std::move(hint).with_action(std::move(*action));
  if (cmd) hint.cmd = std::move(cmd);
  return hint;
}

void finish(client::Response reply, const Ending& ending) {
  if (ok(reply.status)) {
    hints::Hints hs;
    if (ending.on_ok) ending.on_ok(reply.body, hs);
    output::emit(std::move(reply.body), std::move(hs));
    return;
  }
  if (ending.when_unavailable && not_deployed(ending.when_unavailable->rule, reply)) {
    output::print_envelope("unavailable", ending.when_unavailable->data, {ending.when_unavailable->hint}, false);
    return;
  }
  output::emit_error(reply.status, std::move(reply.body));
}

void call(const client::RezoClient& client, const Request& request, const Ending& ending) {
  finish(send(client, request), ending);
}

Json expect_ok(const client::RezoClient& client, const Request& request) {
  auto reply = send(client, request);
  if (!ok(reply.status)) output::emit_error(reply.status, std::move(reply.body));
  return std::move(reply.body);
}

Json fetch(const client::RezoClient& client, const Request& request) {
  return client.send(method_text(request.method), request.target, request.body);
}

// ---- multipart ----

namespace {

std::string quote(const std::string& s, FileNameEscape escape) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else if (c == '"') out += escape == FileNameEscape::Percent ? "%22" : "\\\"";
    else if (c == '\\' && escape == FileNameEscape::Backslash) out += "\\\\";
    else out += c;
  }
  return out;
}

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
  parts_.push_back(Part{std::move(name), std::move(filename), std::move(content_type), std::move(data), std::nullopt, 0});
  return *this;
}

Multipart& Multipart::file(std::string name, std::string filename, const std::filesystem::path& source,
                           std::optional<std::string> content_type) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0)
    throw util::Error("reading " + source.string(), util::Error(util::os_error_text(errno)));
  parts_.push_back(Part{std::move(name), std::move(filename), std::move(content_type), {}, source,
                        static_cast<std::uint64_t>(st.st_size)});
  return *this;
}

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
    pending += "\r\n";
  }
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
// reply comes back as its JSON body.
Download stream(const client::RezoClient& client, const std::string& target, const client::BodySink& sink) {
  client::BytesResponse reply = client.get_stream(target, sink);
  Download out;
  out.status = reply.status;
  if (!ok(reply.status)) out.body = client::body_to_json(reply.status, std::move(reply.bytes));
  return out;
}

// A sibling file that is removed unless it was renamed into place.
struct TempSibling {
  std::filesystem::path path;
  int fd = -1;
  explicit TempSibling(const std::filesystem::path& dest) {
    std::string tmpl = (dest.parent_path() / ("." + dest.filename().string() + ".part-XXXXXX")).string();
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) throw util::Error("writing " + dest.string(), util::Error(util::os_error_text(errno)));
    path = tmpl;
  }
  ~TempSibling() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

Download download(const client::RezoClient& client, const std::string& target, const std::filesystem::path& dest) {
  const std::string context = "writing " + dest.string();
  core::integrity::Sha256 digest;
  std::optional<TempSibling> tmp;
  std::uint64_t size = 0;
  Download out = stream(client, target, [&](std::string_view chunk) {
    if (!tmp) tmp.emplace(dest);
    digest.update(chunk);
    size += chunk.size();
    while (!chunk.empty()) {
      ssize_t n = ::write(tmp->fd, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw util::Error(context, util::Error(util::os_error_text(errno)));
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  if (!ok(out.status)) return out;
  if (!tmp) tmp.emplace(dest);  // an empty body is an empty file
  // Downloaded files get the usual mode for new files, not mkstemp's 0600.
  if (::fchmod(tmp->fd, 0666 & ~util::process_umask()) != 0 || ::fsync(tmp->fd) != 0)
    throw util::Error(context, util::Error(util::os_error_text(errno)));
  ::close(tmp->fd);
  tmp->fd = -1;
  if (::rename(tmp->path.c_str(), dest.c_str()) != 0)
    throw util::Error(context, util::Error(util::os_error_text(errno)));
  tmp->path.clear();
  out.size = size;
  out.sha256 = digest.hex();
  return out;
}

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
  return Measured{out.status, ok(out.status) ? size : 0};
}

}  // namespace commands::req
