#include "output/quote.hpp"

#include <cstdio>

#include "util/text.hpp"

namespace output {

namespace {

// The one escape of a control character: the JSON writer's short form where
// it has one, else \u00XX.
void append_escape(std::string& out, unsigned code) {
  switch (code) {
  case '\b':
    out += "\\b";
    return;
  case '\f':
    out += "\\f";
    return;
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  default:
    break;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code);
  out += buf;
}

enum class Form : bool { json_string, human };

// Escapes C0, DEL and C1 (U+0080..U+009F, encoded C2 80..C2 9F) in valid
// UTF-8: a C2 byte always leads a sequence there, so the pair is found
// without decoding.
void append_escaped(std::string& out, std::string_view utf8, Form form) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    if (c < 0x20 || c == 0x7F) {
      if (form == Form::human && (c == '\n' || c == '\t')) {
        out += utf8[i];
        continue;
      }
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      code = static_cast<unsigned char>(utf8[++i]);
    } else {
      if (form == Form::json_string && (c == '"' || c == '\\')) out += '\\';
      out += utf8[i];
      continue;
    }
    append_escape(out, code);
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string valid = util::to_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out += '"';
  append_escaped(out, valid, Form::json_string);
  out += '"';
  return out;
}

std::string printable(std::string_view text) {
  std::string valid = util::to_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  append_escaped(out, valid, Form::human);
  return out;
}

void append_printable(std::string& out, std::string_view utf8) {
  append_escaped(out, utf8, Form::human);
}

}  // namespace output
