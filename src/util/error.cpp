#include "util/error.hpp"

#include <cstring>

namespace util {

Error::Error(std::string message) {
  chain_.push_back(std::move(message));
  rebuild();
}

Error::Error(std::string outer, const Error& inner) : chain_(inner.chain_) {
  chain_.insert(chain_.begin(), std::move(outer));
  rebuild();
}

Error& Error::context(std::string outer) {
  chain_.insert(chain_.begin(), std::move(outer));
  rebuild();
  return *this;
}

void Error::rebuild() {
  text_.clear();
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i) text_ += ": ";
    // what() is read as a C string: a NUL (from a server's text, say) would
    // cut the message short, so it shows as "\0".
    for (char c : chain_[i]) {
      if (c == '\0')
        text_ += "\\0";
      else
        text_ += c;
    }
  }
}

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

Error os_error(std::string context, int err) {
  return Error(std::move(context), Error(os_error_text(err)));
}

void fail_os(int err) {
  throw Error(os_error_text(err));
}

}  // namespace util
