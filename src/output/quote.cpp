#include "output/quote.hpp"

#include <cstdio>

#include "util/json.hpp"
#include "util/text.hpp"

namespace output {

std::string quoted(std::string_view text) {
  // The JSON writer escapes C0 controls, quotes and backslashes; DEL and
  // the C1 controls (U+0080..U+009F, encoded C2 80..C2 9F) pass through it.
  std::string json = util::dump_compact(Json(util::to_utf8_lossy(text)));
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(json[i]);
    unsigned code = 0;
    if (c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
      code = static_cast<unsigned char>(json[++i]);
    } else {
      out += json[i];
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
  }
  return out;
}

}  // namespace output
