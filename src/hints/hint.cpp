/*
 * Builds and renders coded hints: factories set the level, code and message, chainable setters add
 * an action or a command, and each hint prints either as a labelled human line or as a JSON
 * object. The level is named differently per output, info/warn/error in JSON and
 * hint/warning/error for people. append_new_codes merges hint lists without repeating a code the
 * base already holds.
 */
#include "hints/hint.hpp"

#include <set>

namespace hints {

const char* level_json_name(HintLevel level) {
  switch (level) {
  case HintLevel::info:
    return "info";
  case HintLevel::warn:
    return "warn";
  case HintLevel::error:
    return "error";
  }
  // Reached only when level holds a value outside the enum; it falls back to the info name.
  return "info";
}

const char* level_label(HintLevel level) {
  switch (level) {
  case HintLevel::info:
    return "hint";
  case HintLevel::warn:
    return "warning";
  case HintLevel::error:
    return "error";
  }
  return "hint";
}

Hint Hint::make(HintLevel level, std::string code, std::string message) {
  Hint h;
  h.level = level;
  h.code = std::move(code);
  h.message = std::move(message);
  return h;
}
Hint Hint::info(std::string code, std::string message) {
  return make(HintLevel::info, std::move(code), std::move(message));
}
Hint Hint::warn(std::string code, std::string message) {
  return make(HintLevel::warn, std::move(code), std::move(message));
}
Hint Hint::error(std::string code, std::string message) {
  return make(HintLevel::error, std::move(code), std::move(message));
}

// On a temporary this moves the hint through, so a chain like
// Hint::warn(...).with_action(...).with_cmd(...) moves rather than copies its strings.
Hint Hint::with_action(std::string text) && {
  action = std::move(text);
  return std::move(*this);
}
Hint Hint::with_action(std::string text) const& {
  Hint h = *this;
  h.action = std::move(text);
  return h;
}
Hint Hint::with_cmd(std::string text) && {
  cmd = std::move(text);
  return std::move(*this);
}
Hint Hint::with_cmd(std::string text) const& {
  Hint h = *this;
  h.cmd = std::move(text);
  return h;
}

std::string Hint::render_human() const {
  std::string out = std::string(level_label(level)) + " [" + code + "]: " + message;
  if (action) out += "\n  -> " + *action;
  if (cmd) out += "\n  $ " + *cmd;
  return out;
}

Json Hint::to_json() const {
  Json j = Json::object();
  j["level"] = level_json_name(level);
  j["code"] = code;
  j["message"] = message;
  if (action) j["action"] = *action;
  if (data) j["data"] = *data;
  if (cmd) j["cmd"] = *cmd;
  return j;
}

void append_new_codes(Hints& base, Hints extra) {
  std::set<std::string> seen;
  // Only base's codes are collected, so two hints in extra that share a new code are both
  // appended.
  for (const auto& h : base) seen.insert(h.code);
  for (auto& h : extra)
    if (!seen.count(h.code)) base.push_back(std::move(h));
}

}  // namespace hints
