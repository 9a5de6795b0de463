#include "core/lint/context.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/lint/patterns.hpp"
#include "core/tarball.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace core::lint {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_max_scan = 1048576;
constexpr std::size_t k_nul_window = 4096;

std::optional<std::string> magic_kind(std::string_view head) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (head.size() >= 2 && at(0) == 0x4D && at(1) == 0x5A) return "Windows PE/.exe";
  if (head.size() < 4) return std::nullopt;
  const unsigned char elf[] = {0x7F, 0x45, 0x4C, 0x46};
  if (std::memcmp(head.data(), elf, 4) == 0) return "Linux ELF";
  const unsigned char macho[][4] = {{0xCA, 0xFE, 0xBA, 0xBE},
                                    {0xCE, 0xFA, 0xED, 0xFE},
                                    {0xCF, 0xFA, 0xED, 0xFE},
                                    {0xFE, 0xED, 0xFA, 0xCE},
                                    {0xFE, 0xED, 0xFA, 0xCF}};
  for (const auto& m : macho)
    if (std::memcmp(head.data(), m, 4) == 0) return "macOS Mach-O";
  return std::nullopt;
}

// ASCII text is checked a word at a time; the rest from the first non-ASCII byte.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i == text.size() || util::is_utf8(text.substr(i));
}

// A NUL among the first 4,096 characters marks the text as binary.
bool looks_binary(const std::string& text) {
  std::size_t nul = text.find('\0');
  if (nul == std::string::npos) return false;
  return nul < k_nul_window || util::char_count(std::string_view(text).substr(0, nul)) < k_nul_window;
}

// Every content detector begins with one of these literals: a text holding
// none of them cannot match, and searching literals is far cheaper than
// running the detectors' automaton over every byte.
bool may_hold_secret(std::string_view text) {
  static constexpr std::string_view k_literals[] = {"AKIA",       "sk-", "sk_live_", "glpat-", "hooks.slack.com/",
                                                    "-----BEGIN "};
  for (auto lit : k_literals)
    if (text.find(lit) != std::string_view::npos) return true;
  // The code-host tokens: "gh" and one of p, o, u, s, r before an underscore.
  for (std::size_t at = text.find('_', 3); at != std::string_view::npos; at = text.find('_', at + 1))
    if (text[at - 3] == 'g' && text[at - 2] == 'h' &&
        std::string_view("pousr").find(text[at - 1]) != std::string_view::npos)
      return true;
  return false;
}

std::vector<std::size_t> secret_hits(const std::string& text) {
  std::vector<std::size_t> out;
  if (!may_hold_secret(text)) return out;
  const auto& indices = secret_content_indices();
  std::vector<int> matched;
  re2::RE2::Set::ErrorInfo info{};
  if (secret_content_set().Match(text, &matched, &info)) {
    for (int m : matched) out.push_back(indices[static_cast<std::size_t>(m)]);
  } else if (info.kind != re2::RE2::Set::kNoError) {
    // The set's automaton ran out of memory: fall back to one pattern at a time.
    for (std::size_t i : indices)
      if (re2::RE2::PartialMatch(text, *secret_patterns()[i].regex)) out.push_back(i);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::optional<std::string> read_text(const fs::path& path) {
  return util::try_inspect_text(path);
}

Context::Context(fs::path dir, const manifest::Manifest& manifest) : dir_(std::move(dir)), manifest_(manifest) {
  if (const Json* t = field("type"); t && t->is_string()) type_ = t->get<std::string>();
}

const Json* Context::field(const char* key) const {
  const Json& doc = manifest_.json;
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return it == doc.end() ? nullptr : &*it;
}

const std::vector<std::string>& Context::files() {
  if (!files_) files_ = tarball::collect_files(dir_, manifest_);
  return *files_;
}

const std::optional<std::vector<std::string>>& Context::listing() {
  if (listed_) return listing_;
  listed_ = true;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return listing_;
  listing_.emplace();
  while (struct dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      listing_->push_back(util::to_utf8_lossy(e->d_name));
  ::closedir(d);
  return listing_;
}

const std::optional<std::string>& Context::root_text(const std::string& name) {
  auto it = texts_.find(name);
  if (it == texts_.end()) it = texts_.emplace(name, read_text(dir_ / name)).first;
  return it->second;
}

const std::vector<FileFacts>& Context::facts() {
  if (facts_) return *facts_;
  facts_.emplace();
  const auto& rels = files();
  for (std::size_t index = 0; index < rels.size(); ++index) {
    const std::string& rel = rels[index];
    FileFacts f{index, rel, {}, {}, {}};
    // Read whole only when it is a regular file of at most 1 MiB; of a
    // larger one only the head that tells a binary.
    std::optional<std::string> whole;
    try {
      whole = util::inspect_file(dir_ / rel, k_max_scan);
    } catch (const util::Error&) {
    }
    if (whole) {
      const std::string& buf = *whole;
      f.magic = magic_kind(std::string_view(buf).substr(0, 4));
      if (valid_utf8(buf)) {
        if (!looks_binary(buf)) f.secrets = secret_hits(buf);
        f.imports = import_modules(rel, buf);
      }
    } else {
      f.magic = magic_kind(util::inspect_head(dir_ / rel, 4));
    }
    if (!f.secrets.empty() || f.magic || !f.imports.empty()) facts_->push_back(std::move(f));
  }
  return *facts_;
}

}  // namespace core::lint
