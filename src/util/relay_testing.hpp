#pragma once
// For tests only: makes chunk relays meet a system that refuses every new
// thread, which no test can arrange for real (root ignores process limits,
// and an address-space limit breaks the sanitizers).
#include <cstddef>

namespace util::testing {

/// While one is alive, every relay's attempt to start its worker fails as
/// std::thread's constructor fails when no thread can be created.
class RefuseRelayThreads {
public:
  RefuseRelayThreads();
  ~RefuseRelayThreads();
  RefuseRelayThreads(const RefuseRelayThreads&) = delete;
  RefuseRelayThreads& operator=(const RefuseRelayThreads&) = delete;
  /// How many starts were refused since this one was made.
  std::size_t refused() const;

private:
  std::size_t before_;
};

}  // namespace util::testing
