#pragma once
// Coded advice attached to every printed result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace hints {

enum class HintLevel : std::uint8_t { info, warn, error };

/// "info", "warn", "error".
const char* level_json_name(HintLevel level);
/// "hint", "warning", "error".
const char* level_label(HintLevel level);

struct Hint {
  HintLevel level = HintLevel::info;
  std::string code;
  std::string message;
  std::optional<std::string> action;
  std::optional<Json> data;
  std::optional<std::string> cmd;

  static Hint make(HintLevel level, std::string code, std::string message);
  static Hint info(std::string code, std::string message);
  static Hint warn(std::string code, std::string message);
  static Hint error(std::string code, std::string message);

  /// Replaces the action; chainable.
  Hint with_action(std::string text) &&;
  Hint with_action(std::string text) const&;
  /// Replaces the command; chainable.
  Hint with_cmd(std::string text) &&;
  Hint with_cmd(std::string text) const&;

  /// "{label} [{code}]: {message}" plus "\n  -> {action}" and "\n  $ {cmd}";
  /// no trailing newline.
  std::string render_human() const;

  /// Keys level, code, message, action, data, cmd; absent ones left out.
  Json to_json() const;
};

using Hints = std::vector<Hint>;

/// Appends those of `extra` whose code is not among `base`'s codes.
void append_new_codes(Hints& base, Hints extra);

}  // namespace hints
