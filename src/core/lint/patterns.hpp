#pragma once
// The fixed detectors of the secret and prompt-injection scans, compiled once
// per process.
#include <re2/re2.h>
#include <re2/set.h>

#include <memory>
#include <string>
#include <vector>

namespace core::lint {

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

} // namespace core::lint
