#pragma once
// The registry host as the URL standard serialises it, without loading
// the HTTP library: building a client stays cheap for local verbs.
#include <optional>
#include <string>

namespace client {

/// A host text in its serialised form: ASCII lower case; an
/// internationalised name in its "xn--" form; an IPv4 address in dotted
/// decimal; an IPv6 address compressed, in brackets. nullopt when the
/// name cannot be converted.
std::optional<std::string> serialise_host(const std::string& raw);

/// The serialised host of a URL, parsed by OpenSSL's URL parser; nullopt
/// when the URL has no host or does not parse.
std::optional<std::string> url_host(const std::string& url);

}  // namespace client
