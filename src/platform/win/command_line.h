#pragma once
// What CreateProcessW is given besides the program: one command line, which the started program splits
// again by the C runtime's rules (CommandLineToArgvW), and one environment block.
#include <string>
#include <vector>

namespace kavro::platform::win {

// `arg` quoted so that the C runtime's split gives it back exactly (spaces, quotes, backslashes).
std::wstring quote_argument(const std::wstring& arg);

// The program's name and its arguments, each quoted when needed, separated by spaces.
std::wstring command_line(const std::wstring& arg0, const std::vector<std::wstring>& args);

// "NAME=value" entries as Windows wants them: sorted by name ignoring case, each ended by NUL, the whole
// ended by one more NUL. Entries without a name before "=" (other than the hidden "=C:" ones) are dropped.
std::wstring environment_block(std::vector<std::wstring> entries);

}  // namespace kavro::platform::win
