#include "platform/win/command_line.h"

#include <windows.h>

#include <algorithm>

namespace kavro::platform::win {

std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      // Doubled, so that the closing quote stays a quote.
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(L'"');
    } else {
      out.append(backslashes, L'\\');
      out.push_back(*it);
    }
  }
  out.push_back(L'"');
  return out;
}

std::wstring command_line(const std::wstring& arg0, const std::vector<std::wstring>& args) {
  std::wstring line = quote_argument(arg0);
  for (const auto& a : args) line += L" " + quote_argument(a);
  return line;
}

namespace {

std::wstring name_of(const std::wstring& entry) {
  // The hidden per-drive directories ("=C:=C:\\dir") have their name after the first "=".
  const std::size_t eq = entry.find(L'=', entry.empty() || entry[0] != L'=' ? 0 : 1);
  return entry.substr(0, eq);
}

int compare_names(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE);
}

}  // namespace

std::wstring environment_block(std::vector<std::wstring> entries) {
  std::erase_if(entries, [](const std::wstring& e) {
    const std::wstring name = name_of(e);
    return name.empty() || name == L"=" || name.size() == e.size();
  });
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  if (entries.empty()) block.push_back(L'\0');
  return block;
}

}  // namespace kavro::platform::win
