#pragma once
// The fixed detectors of the secret and prompt-injection scans, compiled once
// per process, and the Unicode reading of \w, \s and \b the lint's patterns share.
#include <re2/re2.h>
#include <re2/set.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core::lint {

/// `perl` with its Perl classes made Unicode for RE2, whose own \w, \s and
/// \b are ASCII only: \w (also inside brackets) and \W become letters,
/// marks, decimal digits, letter numbers, connector punctuation and the two
/// joiners; \s (also inside brackets) and \S become Unicode White_Space. A
/// \b may stand only at the pattern's start (after one inline flag group)
/// or at its end, beside a word character of the pattern; it becomes "the
/// text's edge or one character that is not a word character", which the
/// match then includes. Anything else it cannot translate (\b elsewhere,
/// \B, \W or \S inside brackets) throws std::logic_error.
std::string unicode_classes(std::string_view perl);

/// unicode_classes(perl) compiled. The patterns are fixed: one that does
/// not compile throws std::logic_error.
std::shared_ptr<const re2::RE2> compile_unicode(std::string_view perl);

/// One named secret detector: tested against file contents or against the
/// file's relative path.
struct SecretPattern {
  std::string name;
  std::shared_ptr<const re2::RE2> regex;
  bool scan_contents = true;
};

/// The nine built-in detectors, in reporting order.
const std::vector<SecretPattern>& secret_patterns();

/// The content detectors (scan_contents) as one set, so a file's text is
/// searched in one pass; set index i is the i-th content detector in table
/// order.
const re2::RE2::Set& secret_content_set();

/// Indices into secret_patterns() of the content detectors, in set order.
const std::vector<std::size_t>& secret_content_indices();

struct InjectionPattern {
  std::string name;
  std::shared_ptr<const re2::RE2> regex;
};

/// The six prompt-injection phrases, in reporting order.
const std::vector<InjectionPattern>& injection_patterns();

}  // namespace core::lint
