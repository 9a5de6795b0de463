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

/// Throws util::Error with `error` when it is not empty.
void throw_if_failed(const std::string& error);

/// An API table filled from a shared library, with the first failure.
template <class Api> struct LoadedApi {
  Api api{};
  std::string error;
  /// The table; throws the load failure instead when there was one.
  const Api& get() const {
    throw_if_failed(error);
    return api;
  }
};

/// Opens `soname` and lets `bind_all(lib, api)` bind the table's entry
/// points. Callers keep the result in a function-local static, so the
/// library is opened once, on first use.
template <class Api, class BindAll> LoadedApi<Api> load_api(const char* label, const char* soname, BindAll bind_all) {
  SharedLibrary lib(label, soname);
  LoadedApi<Api> out;
  bind_all(lib, out.api);
  out.error = lib.error();
  return out;
}

}  // namespace util
