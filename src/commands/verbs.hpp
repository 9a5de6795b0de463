#pragma once
// The top-level verbs in order, with their help texts: a constant table
// that needs none of the verb modules.
#include <vector>

namespace commands {

struct VerbInfo {
  const char* name;
  const char* help;
};
const std::vector<VerbInfo>& verbs();

}  // namespace commands
