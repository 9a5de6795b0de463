#include "output/output.hpp"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string_view>

#include "hints/catalog.hpp"
#include "hints/error_map.hpp"
#include "output/quote.hpp"
#include "util/exit.hpp"

namespace output {

std::atomic<bool> JSON_MODE{false};

namespace {

// Every line of human output passes here or through print_pretty: text
// from the registry must not act on the terminal.
void write_human_line(bool to_stderr, std::string_view text) {
  std::ostream& os = to_stderr ? std::cerr : std::cout;
  os << printable(text) << '\n';
  os.flush();
}

// Hands the JSON writer's output to a stream in large blocks, so that a
// document is printed as it is produced and never held whole as text
// (standard error is unbuffered: one write per block, not per byte). For a
// person, the DEL and C1 controls the JSON writer passes through are
// escaped as well; the writer hands over whole code points, so a block
// never ends inside one.
class BlockWriter : public nlohmann::detail::output_adapter_protocol<char> {
public:
  BlockWriter(std::ostream& os, bool for_person) : os_(os), for_person_(for_person) { block_.reserve(k_block); }
  void write_character(char c) override {
    block_.push_back(c);
    if (block_.size() >= k_block) flush();
  }
  void write_characters(const char* s, std::size_t n) override {
    block_.append(s, n);
    if (block_.size() >= k_block) flush();
  }
  void flush() {
    std::string_view text = block_;
    if (for_person_) {
      escaped_.clear();
      append_printable(escaped_, text);
      text = escaped_;
    }
    os_.write(text.data(), static_cast<std::streamsize>(text.size()));
    block_.clear();
  }

private:
  static constexpr std::size_t k_block = 64 * 1024;
  std::ostream& os_;
  bool for_person_;
  std::string block_;
  std::string escaped_;
};

// Prints the pretty form of `value` and a newline, streamed (invalid UTF-8
// replaced, as util::dump_pretty does). When writing fails part way, the
// line ends with `fallback` instead.
void print_pretty(bool to_stderr, const Json& value, const char* fallback, bool for_person) {
  std::ostream& os = to_stderr ? std::cerr : std::cout;
  auto writer = std::make_shared<BlockWriter>(os, for_person);
  try {
    nlohmann::detail::serializer<Json> out(writer, ' ', Json::error_handler_t::replace);
    out.dump(value, true, false, 2);
  } catch (const std::exception&) {
    writer->write_characters(fallback, std::strlen(fallback));
  }
  writer->write_character('\n');
  writer->flush();
  os.flush();
}

}  // namespace

void print_envelope(const std::string& status, Json data, hints::Hints hint_list, bool to_stderr) {
  if (JSON_MODE.load()) {
    Json env = Json::object();
    env["status"] = status;
    env["data"] = std::move(data);
    if (!hint_list.empty()) {
      Json arr = Json::array();
      for (const auto& h : hint_list) arr.push_back(h.to_json());
      env["hints"] = std::move(arr);
    }
    print_pretty(to_stderr, env, "{\"status\":\"error\"}", false);
    return;
  }
  if (!data.is_null()) print_pretty(to_stderr, data, "", true);
  for (const auto& h : hint_list) write_human_line(true, h.render_human());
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
  emit_error(status, Json(body));
}

void emit_error(std::uint16_t status, Json&& body) {
  hints::Hints hint_list = error_hints(status, body);
  Json data = Json::object();
  data["http_status"] = status;
  data["response"] = std::move(body);
  print_envelope("error", std::move(data), std::move(hint_list), true);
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
  write_human_line(false, line);
  print_envelope("ok", nullptr, std::move(hint_list), false);
}

void emit_error_with(std::uint16_t status, const Json& body, hints::Hints extra) {
  hints::Hints hint_list = hints::error_map::from_response(status, body);
  hint_list.insert(hint_list.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  fail(Json{{"http_status", status}, {"response", body}}, std::move(hint_list));
}

}  // namespace output
