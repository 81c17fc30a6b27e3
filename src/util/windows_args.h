#pragma once
// How a Windows program's C runtime splits its command line (CommandLineToArgvW's rules), one rule for
// every process the host starts there: shells and installers.
#include <string>
#include <string_view>

namespace kavro {

// One argument quoted so that the C runtime's parser gives it back unchanged.
inline std::string quote_windows_arg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are escaped, and so is the quote; elsewhere they are literal.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Doubled before the closing quote, so that it stays a quote.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace kavro
