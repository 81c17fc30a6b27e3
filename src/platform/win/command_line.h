#pragma once
// What CreateProcessW is given besides the program: one command line, which the started program splits
// again by the C runtime's rules (CommandLineToArgvW), and one environment block.
#include <string>
#include <vector>

namespace kavro::platform::win {

// The program's name and its arguments, each quoted when needed (util/windows_args.h), separated by spaces.
std::wstring command_line(const std::string& arg0, const std::vector<std::string>& args);

// "NAME=value" entries as Windows wants them: sorted by name ignoring case, each ended by NUL, the whole
// ended by one more NUL. Entries without a name before "=" (other than the hidden "=C:" ones) are dropped.
std::wstring environment_block(std::vector<std::wstring> entries);

}  // namespace kavro::platform::win
