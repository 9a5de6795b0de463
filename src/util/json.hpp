#pragma once
// One JSON type for the whole program: objects keep insertion order, which
// is the key order users and agents see.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace util {

/// The object type of `Json`: entries in insertion order, like
/// nlohmann::ordered_map (a repeated key keeps its first place and takes the
/// last value), with a hash index once an object is large enough that
/// scanning it for every key would make reading it quadratic.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedMap {
  static_assert(std::is_same_v<Key, std::string>, "keys are std::string");
  using Container = std::vector<std::pair<const Key, T>, Allocator>;

  template <class K> static constexpr bool is_key = std::is_convertible_v<const K&, std::string_view>;

public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = typename Container::value_type;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using allocator_type = Allocator;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using key_compare = std::equal_to<>;

  IndexedMap() = default;
  explicit IndexedMap(const Allocator& alloc) : items_(alloc) {}
  template <class It> IndexedMap(It first, It last, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(first, last);
  }
  IndexedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(init.begin(), init.end());
  }

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.cbegin(); }
  const_iterator cend() const noexcept { return items_.cend(); }
  size_type size() const noexcept { return items_.size(); }
  size_type max_size() const noexcept { return items_.max_size(); }
  bool empty() const noexcept { return items_.empty(); }

  template <class K, std::enable_if_t<is_key<K>, int> = 0> std::pair<iterator, bool> emplace(K&& key, T&& value) {
    if (auto at = position(key); at != npos) return {begin() + static_cast<difference_type>(at), false};
    make_room();
    items_.emplace_back(Key(std::forward<K>(key)), std::move(value));
    indexed_push();
    return {std::prev(end()), true};
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0> T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0> const T& operator[](const K& key) const { return at(key); }

  template <class K, std::enable_if_t<is_key<K>, int> = 0> T& at(const K& key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0> const T& at(const K& key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0> iterator find(const K& key) {
    auto at = position(key);
    return at == npos ? end() : begin() + static_cast<difference_type>(at);
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0> const_iterator find(const K& key) const {
    auto at = position(key);
    return at == npos ? end() : begin() + static_cast<difference_type>(at);
  }
  template <class K, std::enable_if_t<is_key<K>, int> = 0> size_type count(const K& key) const {
    return position(key) == npos ? 0 : 1;
  }

  template <class K, std::enable_if_t<is_key<K>, int> = 0> size_type erase(const K& key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto offset = std::distance(begin(), first);
    const auto removed = std::distance(first, last);
    // Keys are const: later entries are rebuilt in place, as ordered_map does.
    for (auto it = first; std::next(it, removed) != end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, removed))};
    }
    items_.resize(items_.size() - static_cast<size_type>(removed));
    reindex();
    return begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) {
    if (auto at = position(value.first); at != npos) return {begin() + static_cast<difference_type>(at), false};
    make_room();
    items_.push_back(value);
    indexed_push();
    return {std::prev(end()), true};
  }
  template <class It, class = std::enable_if_t<std::is_convertible_v<
                          typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>>>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(value_type(*first));
  }

  void clear() noexcept {
    items_.clear();
    index_.clear();
  }
  void swap(IndexedMap& other) noexcept {
    items_.swap(other.items_);
    index_.swap(other.index_);
  }
  friend void swap(IndexedMap& a, IndexedMap& b) noexcept { a.swap(b); }

  friend bool operator==(const IndexedMap& a, const IndexedMap& b) { return a.items_ == b.items_; }
  friend bool operator<(const IndexedMap& a, const IndexedMap& b) { return a.items_ < b.items_; }

private:
  static constexpr size_type npos = static_cast<size_type>(-1);
  // Below this size a scan is cheaper than hashing, and costs no memory.
  static constexpr size_type k_index_from = 16;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  // A full vector would grow by copying its entries (a pair with a const
  // key has no move that cannot throw), and so every value they hold, a
  // whole document for a large member. Here the values are moved and only
  // the keys are copied.
  void make_room() {
    if (items_.size() < items_.capacity()) return;
    Container bigger(items_.get_allocator());
    bigger.reserve(items_.empty() ? 1 : 2 * items_.size());
    for (auto& item : items_) bigger.emplace_back(item.first, std::move(item.second));
    items_.swap(bigger);
  }

  size_type position(std::string_view key) const {
    if (!index_.empty()) {
      auto it = index_.find(key);
      return it == index_.end() ? npos : it->second;
    }
    for (size_type i = 0; i < items_.size(); ++i)
      if (items_[i].first == key) return i;
    return npos;
  }
  void indexed_push() {
    if (items_.size() < k_index_from) return;
    if (index_.empty()) return reindex();
    index_.emplace(items_.back().first, items_.size() - 1);
  }
  void reindex() {
    index_.clear();
    if (items_.size() < k_index_from) return;
    index_.reserve(items_.size());
    for (size_type i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
  }

  Container items_;
  // Key copies, so that moving the entries (a growing vector moves short
  // strings) never leaves the index pointing at stale text.
  std::unordered_map<Key, size_type, Hash, std::equal_to<>> index_;
};

}  // namespace util

using Json = nlohmann::basic_json<util::IndexedMap>;

namespace util {

/// The deepest nesting of arrays and objects a parsed document may have.
/// Real documents stay far below it; deeper ones are refused rather than
/// risking the recursion of copying and printing.
inline constexpr std::size_t k_max_json_depth = 512;

/// Pretty form used for every printed document: two-space indent; invalid
/// UTF-8 in strings is replaced, never thrown.
std::string dump_pretty(const Json& value);

/// Compact form (request bodies, messages).
std::string dump_compact(const Json& value);

/// Parses one JSON value; trailing white space allowed; nesting deeper than
/// k_max_json_depth is refused. Throws util::Error carrying the reader's
/// message, which names line and column.
Json parse_json(const std::string& text);

/// Like parse_json but returns nullopt instead of throwing.
std::optional<Json> try_parse_json(const std::string& text);

/// Like try_parse_json, but only the members named in `keep` of an object
/// are built, into an object in the value's order; nothing else is held
/// (a value that is not an object gives an empty object).
std::optional<Json> try_parse_json_keeping(const std::string& text, const std::vector<std::string>& keep);

/// Where the reader stands: "line L, column C" for the first `offset`
/// bytes of `text` having been read.
std::string line_column(std::string_view text, std::size_t offset);

/// Runs the JSON library's reader over `text` (one value, then only white
/// space) with a SAX `handler`; while it runs, `offset` holds how many bytes
/// the reader has consumed, so a handler can say where it stopped.
template <class Sax> bool sax_parse_tracked(const std::string& text, Sax& handler, std::size_t& offset);

/// A non-negative integer JSON number, else nullopt.
std::optional<unsigned long long> as_unsigned(const Json& value);

// The getters for members of documents from a server, a record or a file.
// Each takes any value: a non-object (or nullptr, or nullopt) has no members.

/// The member `key` of an object, or nullptr.
const Json* member(const Json& object, const char* key);
/// The same through a pointer; nullptr in, nullptr out.
const Json* member(const Json* object, const char* key);
/// The same through an optional document; nullopt in, nullptr out.
const Json* member(const std::optional<Json>& object, const char* key);

/// A copy of the member `key`, or `fallback` when there is none.
Json member_or(const Json& object, const char* key, Json fallback = nullptr);

/// True when `value` is present and a string (a member looked up above).
bool is_text(const Json* value);

/// The value of `key` when `object` holds a string there.
std::optional<std::string> string_at(const Json& object, const char* key);
/// The same through a pointer.
std::optional<std::string> string_at(const Json* object, const char* key);

/// True only when `object` holds the boolean true at `key`.
bool flag_at(const Json& object, const char* key);

namespace detail {

// A character iterator that reports how far the reader has got.
class TrackedChars {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedChars(const char* at, const char* base, std::size_t* offset) : at_(at), base_(base), offset_(offset) {}
  reference operator*() const { return *at_; }
  TrackedChars& operator++() {
    ++at_;
    *offset_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedChars& other) const { return at_ == other.at_; }
  bool operator!=(const TrackedChars& other) const { return at_ != other.at_; }

private:
  const char* at_;
  const char* base_;
  std::size_t* offset_;
};

}  // namespace detail

template <class Sax> bool sax_parse_tracked(const std::string& text, Sax& handler, std::size_t& offset) {
  offset = 0;
  const char* base = text.data();
  return Json::sax_parse(detail::TrackedChars(base, base, &offset),
                         detail::TrackedChars(base + text.size(), base, &offset), &handler);
}

}  // namespace util
