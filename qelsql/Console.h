// What qelsql needs of the operating system beyond the platform layer: whether
// a standard stream is a terminal, reading a password without echo, the
// program's own directory, and standard streams that write bytes unchanged.
#pragma once

#include <optional>
#include <string>

namespace qelsql {

enum class StandardStream { Input, Output, Error };

bool IsTerminal(StandardStream stream);

// Output and error streams write their bytes as given (no CR added on
// Windows), so that CSV records end in CR LF and table lines in LF everywhere.
void PrepareStandardStreams();

// One line from the terminal on standard input, not echoed; nullopt at the
// end of input.
std::optional<std::string> ReadLineWithoutEcho();

// Whether the user's text (the locale's character set) is UTF-8.
bool SystemTextIsUtf8();

// The directory of the running program, empty when the system does not say.
std::string ProgramDirectory();

} // namespace qelsql
