#pragma once
// Registry-supplied text on a person's terminal: inside the program's own
// warnings and messages, and everywhere human output shows it.
#include <string>
#include <string_view>

namespace output {

/// `text` as a double-quoted JSON string that is safe on a terminal:
/// invalid UTF-8 replaced, and every control character (C0, DEL and C1)
/// escaped, so a name can neither move the cursor, send a terminal
/// command, nor start a line of its own.
std::string quoted(std::string_view text);

/// `text` for a person, unquoted: invalid UTF-8 replaced and every control
/// character but newline and tab escaped as `quoted` escapes it ("\u001b",
/// "\r", "\u007f", "\u009b"). Text without such characters comes back byte
/// for byte.
std::string printable(std::string_view text);

/// Appends `utf8` escaped as `printable` escapes it, for text already known
/// to be valid UTF-8 (or a piece of it cut between code points).
void append_printable(std::string& out, std::string_view utf8);

}  // namespace output
