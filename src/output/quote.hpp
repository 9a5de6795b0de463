#pragma once
// Registry-supplied names inside the program's own warnings and messages.
#include <string>
#include <string_view>

namespace output {

/// `text` as a double-quoted JSON string that is safe on a terminal:
/// invalid UTF-8 replaced, and every control character (C0, DEL and C1)
/// escaped, so a name can neither move the cursor, send a terminal
/// command, nor start a line of its own.
std::string quoted(std::string_view text);

}  // namespace output
