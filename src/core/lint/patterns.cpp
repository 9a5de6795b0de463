#include "core/lint/patterns.hpp"

namespace core::lint {

namespace {

std::shared_ptr<const re2::RE2> compile(const std::string& pattern) {
  auto re = std::make_shared<const re2::RE2>(pattern);
  // The patterns are fixed: a failure here is a defect of the program.
  if (!re->ok())
    throw std::logic_error("lint pattern does not compile: " + pattern);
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

} // namespace

const std::vector<SecretPattern>& secret_patterns() {
  static const std::vector<SecretPattern> patterns = [] {
    std::vector<SecretPattern> out;
    for (const auto& s : k_secrets)
      out.push_back({s.name, compile(s.pattern), s.scan_contents});
    return out;
  }();
  return patterns;
}

const std::vector<std::size_t>& secret_content_indices() {
  static const std::vector<std::size_t> indices = [] {
    std::vector<std::size_t> out;
    const auto& all = secret_patterns();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].scan_contents)
        out.push_back(i);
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
    if (!s->Compile())
      throw std::logic_error("lint pattern set does not compile");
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
    for (const auto& [name, pattern] : specs)
      out.push_back({name, compile(pattern)});
    return out;
  }();
  return patterns;
}

} // namespace core::lint
