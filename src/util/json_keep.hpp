#pragma once
// What a reader keeps of a document of which it needs a few members: the
// rest is read past without ever reaching the builder.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace util {

/// A SAX handler that hands `Sink` only what is kept of a document: of an
/// outermost object its start, its end and the members named in `keep`
/// (key and value); of any other value nothing. Parse errors always reach
/// `Sink`, whose answers are passed back.
template <class Sink> class KeptMembers {
public:
  KeptMembers(Sink& sink, const std::vector<std::string>& keep) : sink_(sink), keep_(keep) {}

  bool null() { return !in_kept() || sink_.null(); }
  bool boolean(bool v) { return !in_kept() || sink_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return !in_kept() || sink_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return !in_kept() || sink_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) { return !in_kept() || sink_.number_float(v, s); }
  bool string(std::string& v) { return !in_kept() || sink_.string(v); }
  bool binary(Json::binary_t& v) { return !in_kept() || sink_.binary(v); }
  bool start_object(std::size_t n) {
    bool pass = level_ == 0 || in_kept();
    if (level_++ == 0) root_is_object_ = true;
    return !pass || sink_.start_object(n);
  }
  bool start_array(std::size_t n) {
    bool pass = in_kept();
    ++level_;
    return !pass || sink_.start_array(n);
  }
  bool end_object() { return !closing_passes() || sink_.end_object(); }
  bool end_array() { return !closing_passes() || sink_.end_array(); }
  bool key(std::string& k) {
    if (level_ == 1) kept_member_ = std::find(keep_.begin(), keep_.end(), k) != keep_.end();
    return !in_kept() || sink_.key(k);
  }
  template <class Exception> bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    return sink_.parse_error(at, token, e);
  }

private:
  // Whether an event inside the outermost value belongs to a kept member;
  // outside any container (a value that is not an object) nothing does.
  bool in_kept() const { return level_ >= 1 && kept_member_; }
  bool closing_passes() { return --level_ == 0 ? root_is_object_ : kept_member_; }

  Sink& sink_;
  const std::vector<std::string>& keep_;
  std::size_t level_ = 0;  // containers open, the outermost being 1
  bool root_is_object_ = false;
  bool kept_member_ = false;  // the outermost object's member being read is kept
};

}  // namespace util
