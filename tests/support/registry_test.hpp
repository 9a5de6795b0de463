#pragma once
// Shared fixtures: a scripted registry with a sandboxed binary pointed at
// it, and scoped environment changes for in-process tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.hpp"
#include "fake_registry.hpp"

namespace testsupport {

/// The hint codes of an envelope, in order (none when it has no hints).
inline std::vector<std::string> codes(const Json& envelope) {
  std::vector<std::string> out;
  if (envelope.is_object() && envelope.contains("hints"))
    for (const auto& h : envelope["hints"]) out.push_back(h["code"].get<std::string>());
  return out;
}

/// A fake registry and a sandbox whose client talks to it with token "tok".
struct RegistryTest : ::testing::Test {
  FakeRegistry reg;
  Sandbox sb;
  void SetUp() override {
    sb.registry(reg.url());
    sb.env["VORN_REZO_TOKEN"] = "tok";
  }
};

/// Sets environment variables for one test and restores them afterwards.
struct EnvGuard {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const std::string& k, const std::optional<std::string>& v) {
    const char* old = std::getenv(k.c_str());
    saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
    if (v)
      ::setenv(k.c_str(), v->c_str(), 1);
    else
      ::unsetenv(k.c_str());
  }
  ~EnvGuard() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
};

}  // namespace testsupport
