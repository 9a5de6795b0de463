#pragma once
// Errors are exceptions carrying a chain of context messages, outermost
// first, printed joined by ": ".
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace util {

class Error : public std::exception {
public:
  explicit Error(std::string message);

  /// Wraps an inner error: `outer` becomes the first link of the chain.
  Error(std::string outer, const Error& inner);

  /// Adds an outer context in place and returns *this for rethrowing.
  Error& context(std::string outer);

  /// Links outermost first.
  const std::vector<std::string>& chain() const { return chain_; }

  /// The innermost message (the root cause).
  const std::string& root() const { return chain_.back(); }

  /// The whole chain joined by ": ", each NUL byte written as "\0".
  const char* what() const noexcept override { return text_.c_str(); }

private:
  void rebuild();
  std::vector<std::string> chain_;
  std::string text_;
};

/// The operating system's text for an errno value, e.g.
/// "No such file or directory (os error 2)".
std::string os_error_text(int err);

/// Error for the current errno, with context.
Error os_error(std::string context, int err);

/// Throws the OS text of `err` with no context (callers add their own).
[[noreturn]] void fail_os(int err);

/// Runs `fn`; any util::Error escaping it gains `outer` as context, and any
/// other std::exception becomes one with `outer` around its what().
template <class Fn> decltype(auto) with_context(const std::string& outer, Fn&& fn) {
  try {
    return std::forward<Fn>(fn)();
  } catch (Error& e) {
    e.context(outer);
    throw;
  } catch (const std::exception& e) {
    throw Error(outer, Error(e.what()));
  }
}

}  // namespace util
