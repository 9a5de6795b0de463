#pragma once
// One handler per alternative of a variant: `std::visit(util::overloaded{...}, v)`.
// With no catch-all handler, an alternative without one does not compile.
namespace util {
template <class... Fs> struct overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> overloaded(Fs...) -> overloaded<Fs...>;
}  // namespace util
