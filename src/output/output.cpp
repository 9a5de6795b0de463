#include "output/output.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>

#include "hints/catalog.hpp"
#include "hints/error_map.hpp"
#include "util/exit.hpp"

namespace output {

std::atomic<bool> JSON_MODE{false};

namespace {
void write_line(bool to_stderr, const std::string& text) {
  std::ostream& os = to_stderr ? std::cerr : std::cout;
  os << text << '\n';
  os.flush();
}
}  // namespace

void print_envelope(const std::string& status, Json data, hints::Hints hint_list, bool to_stderr) {
  if (JSON_MODE.load()) {
    std::string text;
    try {
      Json env = Json::object();
      env["status"] = status;
      env["data"] = std::move(data);
      if (!hint_list.empty()) {
        Json arr = Json::array();
        for (const auto& h : hint_list) arr.push_back(h.to_json());
        env["hints"] = std::move(arr);
      }
      text = util::dump_pretty(env);
    } catch (...) {
      text = "{\"status\":\"error\"}";
    }
    write_line(to_stderr, text);
    return;
  }
  if (!data.is_null()) {
    std::string text;
    try {
      text = util::dump_pretty(data);
    } catch (...) {
      text.clear();
    }
    write_line(to_stderr, text);
  }
  for (const auto& h : hint_list) write_line(true, h.render_human());
}

void emit(Json data, hints::Hints hint_list) {
  hints::append_new_codes(hint_list, hints::catalog::from_success_body_with(data, std::nullopt));
  print_envelope("ok", std::move(data), std::move(hint_list), false);
}

hints::Hints error_hints(std::uint16_t status, const Json& body) {
  hints::Hints out = hints::error_map::from_response(status, body);
  hints::append_new_codes(out, hints::catalog::from_hints_array(body, std::nullopt));
  return out;
}

void emit_error(std::uint16_t status, const Json& body) {
  Json data = Json::object();
  data["http_status"] = status;
  data["response"] = body;
  print_envelope("error", std::move(data), error_hints(status, body), true);
  util::exit_now(1);
}

void fail(Json data, hints::Hints hint_list) {
  print_envelope("error", std::move(data), std::move(hint_list), true);
  util::exit_now(1);
}

void print_error_and_exit(const util::Error& error) {
  std::string text = error.what();
  Json data = Json::object();
  data["error"] = text;
  print_envelope("error", std::move(data), hints::error_map::from_error(text), true);
  util::exit_now(1);
}

bool is_not_deployed(std::uint16_t status, const Json& body) {
  return status == 404 && !(body.is_object() && body.contains("code"));
}

void unavailable(Json data, hints::Hints hint_list) {
  print_envelope("unavailable", std::move(data), std::move(hint_list), false);
}

void emit_after_catalog(Json data, hints::Hints after, const std::optional<std::string>& page_ref) {
  hints::Hints hint_list = hints::catalog::from_success_body_with(data, page_ref);
  hint_list.insert(hint_list.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
  emit(std::move(data), std::move(hint_list));
}

void emit_summary(Json data, const std::string& line, hints::Hints hint_list) {
  if (JSON_MODE.load()) {
    emit(std::move(data), std::move(hint_list));
    return;
  }
  std::cout << line << '\n' << std::flush;
  print_envelope("ok", nullptr, std::move(hint_list), false);
}

void emit_error_with(std::uint16_t status, const Json& body, hints::Hints extra) {
  hints::Hints hint_list = hints::error_map::from_response(status, body);
  hint_list.insert(hint_list.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  fail(Json{{"http_status", status}, {"response", body}}, std::move(hint_list));
}

}  // namespace output
