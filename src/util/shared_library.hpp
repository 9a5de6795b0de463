#pragma once
// Opening a shared library on first use and binding its entry points, so
// that commands which never need it pay nothing for it at start-up.
#include <string>
#include <utility>

namespace util {

class SharedLibrary {
public:
  /// Opens `soname`; `label` names the library in error texts.
  SharedLibrary(const char* label, const char* soname);

  /// Points `slot` at the entry point `name`; a missing one is remembered.
  template <class T> void bind(T& slot, const char* name) {
    slot = reinterpret_cast<T>(symbol(name));
    if (!slot && error_.empty()) error_ = "cannot load " + label_ + ": missing " + name;
  }

  /// "" when the library and every bound entry point were found, else the
  /// first failure ("cannot load LABEL: ...").
  const std::string& error() const { return error_; }
  void fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }

private:
  void* symbol(const char* name) const;

  std::string label_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace util
