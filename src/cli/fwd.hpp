#pragma once
// What a verb module's header needs of the command-line layer, without
// CLI11 itself: only the argument-tree sources include "cli/cli.hpp".
#include <functional>

namespace CLI {
class App;
}  // namespace CLI

namespace cli {

/// Produces a verb's parsed value once parsing has finished.
template <class T> using Extract = std::function<T()>;

}  // namespace cli
