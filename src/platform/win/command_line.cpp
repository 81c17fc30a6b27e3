#include "platform/win/command_line.h"

#include <windows.h>

#include <algorithm>

#include "platform/win/wide.h"
#include "util/windows_args.h"

namespace kavro::platform::win {

std::wstring command_line(const std::string& arg0, const std::vector<std::string>& args) {
  // The quoting looks at ASCII characters only, so it is the same in UTF-8 and in UTF-16.
  std::string line = quote_windows_arg(arg0);
  for (const auto& a : args) line += " " + quote_windows_arg(a);
  return to_wide(line);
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
