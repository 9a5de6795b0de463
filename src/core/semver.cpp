/*
 * Parses version text with one anchored RE2 pattern, and builds ordering, range checks and bumps
 * on top of that parse, so every public function parses its text arguments again. cmp falls back
 * to byte order when a side fails to parse, and range_includes answers undecided rather than no.
 * bump counts up in decimal text, so incrementing never overflows.
 */
#include "core/semver.hpp"

#include <re2/re2.h>

#include <charconv>
#include <vector>

#include "util/error.hpp"
#include "util/text.hpp"

namespace core::semver {

namespace {

// RE2's \d is ASCII-only, which is what versions want (no other digits).
const RE2& version_pattern() {
  // Groups 1 to 3 capture the numbers and group 4 the prerelease. Build metadata after '+' is
  // matched but not captured, which is how it is dropped. Leading zeros pass, so "01.2.3" parses
  // as 1.2.3.
  static const RE2 re(R"(^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$)");
  return re;
}

std::optional<std::uint64_t> to_u64(re2::StringPiece digits) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The pattern gives only digits, so this mainly catches overflow: "18446744073709551616" gives
  // result_out_of_range and the version is refused.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Numeric prerelease identifiers compare as signed 64-bit values; the
// empty identifier and values beyond that range count as 0.
std::int64_t numeric_value(std::string_view id) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
  if (id.empty() || ec != std::errc() || end != id.data() + id.size()) return 0;
  return v;
}

std::strong_ordering bytes_cmp(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Adds one to a run of decimal digits without any width limit.
std::string increment_decimal(std::string digits) {
  // Carries from the rightmost digit: "199" becomes "200". "99" runs past the front as "00" and
  // gets a leading "1", giving "100".
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// Goes through text, so UINT64_MAX plus one yields "18446744073709551616" instead of wrapping to
// 0. That result no longer parses as a version.
std::string plus_one(std::uint64_t v) {
  return increment_decimal(std::to_string(v));
}

using Triple = std::tuple<unsigned __int128, unsigned __int128, unsigned __int128>;

}  // namespace

std::optional<Version> parse(std::string_view text) {
  std::string trimmed = util::trim_unicode(text);
  re2::StringPiece maj, min, pat, pre;
  if (!RE2::FullMatch(trimmed, version_pattern(), &maj, &min, &pat, &pre)) return std::nullopt;
  auto a = to_u64(maj), b = to_u64(min), c = to_u64(pat);
  if (!a || !b || !c) return std::nullopt;
  Version v{*a, *b, *c, std::nullopt};
  // RE2 hands an unmatched group over as a view with a null data pointer.
  if (pre.data() != nullptr) v.pre = std::string(pre.data(), pre.size());
  return v;
}

std::strong_ordering cmp_prerelease(std::string_view x, std::string_view y) {
  auto xs = util::split(x, '.');
  auto ys = util::split(y, '.');
  for (std::size_t i = 0;; ++i) {
    // When all shared identifiers are equal, the shorter list orders first, so "alpha" <
    // "alpha.1".
    if (i >= xs.size() && i >= ys.size()) return std::strong_ordering::equal;
    if (i >= xs.size()) return std::strong_ordering::less;
    if (i >= ys.size()) return std::strong_ordering::greater;
    const std::string& a = xs[i];
    const std::string& b = ys[i];
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      auto va = numeric_value(a), vb = numeric_value(b);
      if (va != vb) return va <=> vb;
    } else if (an) {
      return std::strong_ordering::less;
    } else if (bn) {
      return std::strong_ordering::greater;
    } else if (auto c = bytes_cmp(a, b); c != 0) {
      return c;
    }
  }
}

std::strong_ordering cmp(std::string_view a, std::string_view b) {
  auto va = parse(a), vb = parse(b);
  // The raw texts are compared here, surrounding white space included, so "x" orders after
  // "1.0.0".
  if (!va || !vb) return bytes_cmp(a, b);
  if (auto c = std::tie(va->major, va->minor, va->patch) <=> std::tie(vb->major, vb->minor, vb->patch); c != 0)
    return c;
  if (!va->pre && !vb->pre) return std::strong_ordering::equal;
  if (!vb->pre) return std::strong_ordering::less;
  if (!va->pre) return std::strong_ordering::greater;
  return cmp_prerelease(*va->pre, *vb->pre);
}

RangeResult range_includes(std::string_view range_text, std::string_view version) {
  std::string range = util::trim_unicode(range_text);
  if (range.empty() || range == "latest" || range == "*") return RangeResult::yes;
  auto v = parse(version);
  if (!v) return RangeResult::undecided;
  auto yes_if = [](bool b) { return b ? RangeResult::yes : RangeResult::no; };
  if (range[0] == '~' || range[0] == '^') {
    std::string_view base_text = std::string_view(range).substr(1);
    auto base = parse(base_text);
    if (!base) return RangeResult::undecided;
    // The lower bound goes through cmp, so prerelease ordering applies: "~1.2.3" excludes
    // 1.2.3-rc.1.
    bool not_below = cmp(version, base_text) != std::strong_ordering::less;
    if (range[0] == '~') return yes_if(not_below && v->major == base->major && v->minor == base->minor);
    // 128-bit arithmetic so that the bound of a maximal component cannot wrap.
    using U = unsigned __int128;
    // The bound comes from the leftmost non-zero part: ^1.2.3 stays below 2.0.0, ^0.2.3 below
    // 0.3.0, ^0.0.3 below 0.0.4. Only the numbers meet the bound, so 1.5.0-rc.1 satisfies ^1.2.3.
    Triple upper = base->major != 0   ? Triple{U(base->major) + 1, 0, 0}
                   : base->minor != 0 ? Triple{0, U(base->minor) + 1, 0}
                                      : Triple{0, 0, U(base->patch) + 1};
    Triple have{v->major, v->minor, v->patch};
    return yes_if(not_below && have < upper);
  }
  // Matching goes through cmp, which drops build metadata, so "1.2.3+a" satisfies the range
  // "1.2.3+b".
  if (!parse(range)) return RangeResult::undecided;
  return yes_if(cmp(version, range) == std::strong_ordering::equal);
}

std::string bump(std::string_view current, std::string_view kind) {
  auto v = parse(current);
  if (!v) throw util::Error("current version '" + std::string(current) + "' is not valid semver");
  // A kind that parses is returned exactly as written, even one below current or with surrounding
  // white space.
  if (parse(kind)) return std::string(kind);
  const std::string M = std::to_string(v->major), m = std::to_string(v->minor), p = std::to_string(v->patch);
  if (kind == "patch") return M + "." + m + "." + plus_one(v->patch);
  if (kind == "minor") return M + "." + plus_one(v->minor) + ".0";
  if (kind == "major") return plus_one(v->major) + ".0.0";
  if (kind == "prepatch") return M + "." + m + "." + plus_one(v->patch) + "-beta.0";
  if (kind == "preminor") return M + "." + plus_one(v->minor) + ".0-beta.0";
  if (kind == "premajor") return plus_one(v->major) + ".0.0-beta.0";
  if (kind == "prerelease") {
    if (!v->pre) return M + "." + m + "." + plus_one(v->patch) + "-beta.0";
    auto ids = util::split(*v->pre, '.');
    std::string& last = ids.back();
    // A numeric last identifier counts up ("beta.4" to "beta.5"). Otherwise ".0" is appended
    // ("beta" to "beta.0"). One too long for 64 bits becomes "1".
    if (!last.empty() && all_digits(last)) {
      auto n = to_u64(last);
      last = n ? plus_one(*n) : "1";
    } else {
      ids.push_back("0");
    }
    return M + "." + m + "." + p + "-" + util::join(ids, ".");
  }
  throw util::Error("unknown version bump kind: '" + std::string(kind) +
                    "'. Use patch/minor/major/premajor/preminor/prepatch/prerelease or an explicit semver like 1.2.3.");
}

}  // namespace core::semver
