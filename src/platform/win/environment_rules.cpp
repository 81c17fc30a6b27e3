#include "platform/win/environment_rules.h"

#include <algorithm>
#include <optional>

namespace kavro::platform::win {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Environment::const_iterator find_entry(const Environment& env, const std::string& name) {
  return std::find_if(env.begin(), env.end(),
                      [&](const std::string& e) { return same_variable_name(entry_name(e), name); });
}

std::optional<std::string> value_of(const Environment& env, const std::string& name) {
  const auto it = find_entry(env, name);
  if (it == env.end()) return std::nullopt;
  return it->substr(entry_name(*it).size() + 1);
}

bool contains_name(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_variable_name(n, name); });
}

// The path lists Windows joins, the machine's value first, rather than letting the user's replace it.
bool is_joined(const std::string& name) {
  return same_variable_name(name, "Path") || same_variable_name(name, "LibPath") ||
         same_variable_name(name, "Os2LibPath");
}

std::string join_list(const std::string& first, const std::string& then) {
  if (first.empty()) return then;
  if (then.empty()) return first;
  return first.back() == ';' ? first + then : first + ";" + then;
}

// An empty value sets nothing, as when Windows builds a block; a name with "=" cannot be a variable's.
bool sets_a_variable(const RegistryValue& v) {
  return !v.name.empty() && v.name.find('=') == std::string::npos && !v.data.empty();
}

// The block as it is built, with the names the registry's keys have set in it.
struct Block {
  Environment env;
  std::vector<std::string> from_registry;

  // As Windows does it: the key's plain values first, then its expandable ones, each expanded against
  // what the block holds by then.
  void apply(const RegistryKey& key, bool per_user) {
    for (const bool expandable : {false, true}) {
      for (const auto& v : key) {
        if (v.expand != expandable || !sets_a_variable(v)) continue;
        std::string value = v.expand ? expand_references(v.data, env) : v.data;
        std::string name = v.name;
        if (per_user && is_joined(name) && contains_name(from_registry, name)) {
          const auto it = find_entry(env, name);
          name = entry_name(*it);
          value = join_list(it->substr(name.size() + 1), value);
        }
        env = with_variable(env, name, value);
        from_registry.push_back(name);
      }
    }
  }

  void apply(const RegistrySnapshot& s) {
    apply(s.machine, false);
    apply(s.user, true);
    apply(s.volatile_env, true);
    apply(s.session, true);
  }
};

std::vector<std::string> names_in(const RegistrySnapshot& s) {
  std::vector<std::string> out;
  for (const RegistryKey* key : {&s.machine, &s.user, &s.volatile_env, &s.session}) {
    for (const auto& v : *key) {
      if (sets_a_variable(v)) out.push_back(v.name);
    }
  }
  return out;
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// One folder, however it is written: case ignored, and a trailing separator (but a drive's root keeps it).
std::string folder_key(std::string entry) {
  while (entry.size() > 1 && (entry.back() == '\\' || entry.back() == '/') && !(entry.size() == 3 && entry[1] == ':')) {
    entry.pop_back();
  }
  std::transform(entry.begin(), entry.end(), entry.begin(), lower);
  return entry;
}

bool lists_folder(const std::vector<std::string>& entries, const std::string& entry) {
  const std::string key = folder_key(entry);
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return folder_key(e) == key; });
}

}  // namespace

bool same_variable_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string entry_name(const std::string& entry) {
  return entry.substr(0, entry.find('=', entry.empty() || entry[0] != '=' ? 0 : 1));
}

Environment with_variable(const Environment& env, const std::string& name, const std::string& value) {
  Environment out;
  for (const auto& e : env) {
    if (!same_variable_name(entry_name(e), name)) out.push_back(e);
  }
  out.push_back(name + "=" + value);
  return out;
}

std::string expand_references(const std::string& value, const Environment& env) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '%') {
      out += value[i++];
      continue;
    }
    const size_t close = value.find('%', i + 1);
    if (close == std::string::npos) {
      out += value.substr(i);
      break;
    }
    const std::string name = value.substr(i + 1, close - i - 1);
    const auto found = name.empty() ? std::nullopt : value_of(env, name);
    out += found ? *found : value.substr(i, close - i + 1);
    i = close + 1;
  }
  return out;
}

Environment refreshed_environment(const Environment& started_with, const RegistrySnapshot& at_start,
                                  const RegistrySnapshot& now) {
  // The host's start environment stands in for the defaults Windows begins a block with (SystemRoot,
  // USERPROFILE, ...), and carries what the host's launcher set; only what the registry took back goes.
  const std::vector<std::string> now_names = names_in(now);
  std::vector<std::string> deleted;
  for (const auto& name : names_in(at_start)) {
    if (!contains_name(now_names, name)) deleted.push_back(name);
  }
  Block block;
  for (const auto& e : started_with) {
    if (!contains_name(deleted, entry_name(e))) block.env.push_back(e);
  }
  block.apply(now);

  // Path entries the host started with survive unless the registry gave them at the start: a folder the
  // launcher put on Path stays, one the user has since taken out of the registry does not come back.
  Block start;
  start.env = started_with;
  start.apply(at_start);
  const std::vector<std::string> from_start_registry = contains_name(start.from_registry, "Path")
                                                           ? split_list(value_of(start.env, "Path").value_or(""))
                                                           : std::vector<std::string>{};
  const auto path_entry = find_entry(block.env, "Path");
  const std::string path_name = path_entry == block.env.end() ? "Path" : entry_name(*path_entry);
  const std::string path = value_of(block.env, "Path").value_or("");
  std::vector<std::string> kept = split_list(path);
  std::string extra;
  for (const auto& entry : split_list(value_of(started_with, "Path").value_or(""))) {
    if (lists_folder(kept, entry) || lists_folder(from_start_registry, entry)) continue;
    kept.push_back(entry);
    extra = join_list(extra, entry);
  }
  if (!extra.empty()) block.env = with_variable(block.env, path_name, join_list(path, extra));
  return block.env;
}

}  // namespace kavro::platform::win
