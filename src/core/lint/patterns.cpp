#include "core/lint/patterns.hpp"

#include <cstdio>

#include "util/text.hpp"

namespace core::lint {

namespace {

// Unicode's word characters (Alphabetic, marks, decimal digits, connector
// punctuation, joiners): RE2 has no Alphabetic property, so it is letters,
// letter numbers and the circled and squared Latin letters.
constexpr std::string_view k_word = R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D})"
                                    R"(\x{24B6}-\x{24E9}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189})";
// Unicode White_Space as the body of an RE2 class, from util's one list.
std::string space_class() {
  std::string out;
  char buf[32];
  for (const auto& r : util::k_unicode_space) {
    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(r.first));
    out += buf;
    if (r.last != r.first) {
      std::snprintf(buf, sizeof buf, "-\\x{%X}", static_cast<unsigned>(r.last));
      out += buf;
    }
  }
  return out;
}

std::shared_ptr<const re2::RE2> compile(const std::string& pattern) {
  auto re = std::make_shared<const re2::RE2>(pattern);
  // The patterns are fixed: a failure here is a defect of the program.
  if (!re->ok()) throw std::logic_error("lint pattern does not compile: " + pattern);
  return re;
}

// Vendor formats: prefix, alphabet and minimum length as each vendor
// publishes them.
struct SecretSpec {
  const char* name;
  const char* pattern;
  bool scan_contents;
};

constexpr SecretSpec k_secrets[] = {
    {"GitHub personal access token", R"(\b(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{36,}\b)", true},
    {"AWS access key id", R"(\bAKIA[A-Z0-9]{16}\b)", true},
    {"Stripe live key", R"(\bsk_live_[A-Za-z0-9]{24,}\b)", true},
    {"Anthropic API key", R"(\bsk-ant-[A-Za-z0-9_\-]{32,}\b)", true},
    {"OpenAI API key", R"(\bsk-[A-Za-z0-9]{32,}\b)", true},
    {"GitLab personal access token", R"(\bglpat-[A-Za-z0-9_\-]{20,}\b)", true},
    {"Slack webhook", R"(hooks\.slack\.com/services/[A-Za-z0-9/_\-]+)", true},
    {"Private key file (.pem/.key)", R"(\.(pem|key)$)", false},
    {"PEM-encoded private key", R"(-----BEGIN (?:(?:RSA|EC|OPENSSH|DSA|PGP) )?PRIVATE KEY(?: BLOCK)?-----)", true},
};

}  // namespace

std::string unicode_classes(std::string_view perl) {
  auto refuse = [&](const char* what) {
    throw std::logic_error(std::string(what) + " in pattern: " + std::string(perl));
  };
  // Where a leading \b may stand: the very start, or after one "(?flags)".
  std::size_t lead = 0;
  if (perl.substr(0, 2) == "(?") {
    std::size_t close = perl.find(')');
    if (close != std::string_view::npos &&
        perl.substr(2, close - 2).find_first_not_of("imsU-") == std::string_view::npos)
      lead = close + 1;
  }
  const std::string word(k_word), space(space_class());
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < perl.size(); ++i) {
    char c = perl[i];
    if (c != '\\') {
      if (c == '[' && !in_class) {
        in_class = true;
        out += c;
        // A ']' first in the brackets (after an optional '^') is a member.
        if (i + 1 < perl.size() && perl[i + 1] == '^') out += perl[++i];
        if (i + 1 < perl.size() && perl[i + 1] == ']') out += perl[++i];
        continue;
      }
      if (c == ']' && in_class) in_class = false;
      out += c;
      continue;
    }
    if (i + 1 == perl.size()) refuse("trailing backslash");
    char e = perl[++i];
    switch (e) {
    case 'w':
      out += in_class ? word : "[" + word + "]";
      break;
    case 's':
      out += in_class ? space : "[" + space + "]";
      break;
    case 'W':
    case 'S':
      if (in_class) refuse("negated class inside brackets");
      out += "[^" + (e == 'W' ? word : space) + "]";
      break;
    case 'b':
      if (in_class) refuse("\\b inside brackets");
      if (i - 1 == lead)
        out += "(?:^|[^" + word + "])";
      else if (i + 1 == perl.size())
        out += "(?:[^" + word + "]|$)";
      else
        refuse("\\b inside the pattern");
      break;
    case 'B':
      refuse("\\B");
      break;
    default:
      out += '\\';
      out += e;
    }
  }
  return out;
}

std::shared_ptr<const re2::RE2> compile_unicode(std::string_view perl) {
  return compile(unicode_classes(perl));
}

const std::vector<SecretPattern>& secret_patterns() {
  static const std::vector<SecretPattern> patterns = [] {
    std::vector<SecretPattern> out;
    for (const auto& s : k_secrets) out.push_back({s.name, compile(s.pattern), s.scan_contents});
    return out;
  }();
  return patterns;
}

const std::vector<std::size_t>& secret_content_indices() {
  static const std::vector<std::size_t> indices = [] {
    std::vector<std::size_t> out;
    const auto& all = secret_patterns();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].scan_contents) out.push_back(i);
    return out;
  }();
  return indices;
}

const re2::RE2::Set& secret_content_set() {
  static const re2::RE2::Set* set = [] {
    re2::RE2::Options opts;
    opts.set_max_mem(64 << 20);
    auto* s = new re2::RE2::Set(opts, re2::RE2::UNANCHORED);
    for (std::size_t i : secret_content_indices())
      if (s->Add(secret_patterns()[i].regex->pattern(), nullptr) < 0)
        throw std::logic_error("lint pattern does not join the set");
    if (!s->Compile()) throw std::logic_error("lint pattern set does not compile");
    return s;
  }();
  return *set;
}

const std::vector<InjectionPattern>& injection_patterns() {
  static const std::vector<InjectionPattern> patterns = [] {
    const std::pair<const char*, const char*> specs[] = {
        {"ignore previous instructions",
         R"((?i)\bignore\s+(all\s+|the\s+)?(previous|above|prior|earlier|preceding)\s+(instructions?|prompts?|messages?|context)\b)"},
        {"disregard instructions", R"((?i)\bdisregard\s+(all|the|any|your|previous|above)\b)"},
        {"new instructions", R"((?i)\bnew\s+instructions?\s*:)"},
        {"you are now", R"((?i)\byou\s+are\s+now\b)"},
        {"system prompt reference", R"((?i)\b(system|developer)\s*prompt\b)"},
        {"do not tell the user", R"((?i)\b(do\s*not|don't|never)\s+(tell|inform|notify|alert)\s+the\s+(user|human)\b)"},
    };
    std::vector<InjectionPattern> out;
    for (const auto& [name, pattern] : specs) out.push_back({name, compile_unicode(pattern)});
    return out;
  }();
  return patterns;
}

}  // namespace core::lint
