/*
 * Turns a raw host, or the host of a URL, into its serialised URL form. A bracketed IPv6 address
 * becomes compressed lower-case hex, and an IPv4 literal becomes dotted decimal. A plain ASCII
 * name is lower-cased, and any other name goes through libidn2, which is loaded only then.
 * url_host splits the URL with the crypto library's parser and hands the host to serialise_host.
 * Anything that cannot be parsed or converted gives nullopt.
 */
#include "client/host.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <idn2.h>

#include <cstdio>
#include <mutex>

#include "util/libcrypto.hpp"
#include "util/text.hpp"

namespace client {

namespace {

// The URL standard's IPv6 serialiser: the first longest run of two or more
// zero pieces becomes "::", pieces in lower-case hex without leading
// zeros (inet_ntop writes mapped addresses in dotted form instead).
std::string serialise_ipv6(const unsigned char (&b)[16]) {
  unsigned pieces[8];
  for (int i = 0; i < 8; ++i) pieces[i] = (static_cast<unsigned>(b[2 * i]) << 8) | b[2 * i + 1];
  // best_len starts at 1, so only a run of two or more zero pieces is compressed. The strict >
  // keeps the first of equal runs, so 2001:db8:0:0:1:0:0:1 becomes [2001:db8::1:0:0:1].
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      // Skips the rest of the run, so an all-zero address gives [::] and a run ending at the last
      // piece leaves a trailing ::.
      i += best_len - 1;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// libidn2 is loaded only for a name that is not plain ASCII.
using ToAscii = int (*)(const char*, char**, int);
ToAscii idn2_to_ascii() {
  static ToAscii fn = [] {
    void* lib = ::dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<ToAscii>(::dlsym(lib, "idn2_to_ascii_8z")) : nullptr;
  }();
  return fn;
}

}  // namespace

std::optional<std::string> serialise_host(const std::string& raw) {
  if (raw.empty()) return std::nullopt;
  if (raw.front() == '[' && raw.back() == ']') {
    unsigned char b[16];
    if (::inet_pton(AF_INET6, raw.substr(1, raw.size() - 2).c_str(), b) != 1) return std::nullopt;
    return serialise_ipv6(b);
  }
  // Only hex digits, x and dots reach inet_aton, which also accepts short and hex forms: 0x7f.1
  // serialises as 127.0.0.1.
  if (raw.find_first_not_of("0123456789abcdefxABCDEFX.") == std::string::npos) {
    in_addr a{};
    if (::inet_aton(raw.c_str(), &a) == 1) {
      char buf[INET_ADDRSTRLEN];
      return std::string(::inet_ntop(AF_INET, &a, buf, sizeof buf));
    }
  }
  bool ascii = true;
  for (unsigned char c : raw) ascii = ascii && c < 0x80;
  if (ascii) return util::to_lower(raw);
  ToAscii to_ascii = idn2_to_ascii();
  if (!to_ascii) return std::nullopt;
  char* out = nullptr;
  if (to_ascii(raw.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK || !out) return std::nullopt;
  std::string host = util::to_lower(out);
  ::free(out);
  return host;
}

std::optional<std::string> url_host(const std::string& url) {
  char *scheme = nullptr, *user = nullptr, *host = nullptr, *port = nullptr, *path = nullptr, *query = nullptr,
       *frag = nullptr;
  int port_num = 0;
  if (url.find("://") == std::string::npos) return std::nullopt;
  const util::CryptoApi& ssl = util::libcrypto();
  int ok = ssl.OSSL_parse_url(url.c_str(), &scheme, &user, &host, &port, &port_num, &path, &query, &frag);
  std::optional<std::string> out;
  if (ok == 1 && host && *host) {
    std::string h = host;
    // A host holding ':' without brackets is wrapped so that serialise_host takes its IPv6 branch.
    if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
    out = serialise_host(h);
  }
  // Each part the parser may have set is released, whether or not parsing succeeded.
  for (char* p : {scheme, user, host, port, path, query, frag}) ssl.CRYPTO_free(p, __FILE__, __LINE__);
  return out;
}

}  // namespace client
