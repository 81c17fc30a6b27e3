/*
 * Repairs the surrogate escapes in JSON text and decodes single arguments with exact type checks.
 * A read_arg overload picks the ArgReader method for its target's type; that method looks the key
 * up, checks the value and returns it or an error text, and take moves a good value into the
 * target. Wrong types and out-of-range numbers are refused, not converted.
 */
#include "lib/args.h"

#include <cmath>
#include <limits>

namespace kavro {

namespace {

// The value of the \uXXXX escape at `at` (pointing at the backslash), or -1.
int escape_at(std::string_view text, std::size_t at) {
  // The length test comes first because callers may pass a position beyond the end of the text.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The -1 of a failed escape_at lies outside both ranges, so its result can be tested directly.
bool is_high_surrogate(int v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(int v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string || c != '\\') {
      // An escaped quote never gets here, since the escape branch below consumes it with its
      // backslash; only real string delimiters toggle the flag.
      if (c == '"') in_string = !in_string;
      out += c;
      continue;
    }
    const int value = escape_at(text, i);
    if (is_high_surrogate(value) && is_low_surrogate(escape_at(text, i + 6))) {
      // Both halves are kept, 12 characters in all; the loop's own step adds the last one to the
      // 11.
      out.append(text.substr(i, 12));
      i += 11;
    } else if (is_high_surrogate(value) || is_low_surrogate(value)) {
      out += "\\ufffd";
      i += 5;
    } else if (i + 1 < text.size()) {
      out += c;
      out += text[++i];  // any other escape, \\ and \" included, as it is
    } else {
      out += c;
    }
  }
  return out;
}
namespace {

// Integers only: 2.0 is a fraction as far as the contract goes, as are all JSON numbers with a point.
std::optional<std::uint64_t> as_unsigned(const nlohmann::json& v, std::uint64_t max) {
  std::uint64_t n = 0;
  if (v.is_number_unsigned()) {
    // Unsigned values are read as such first; through int64 those above its maximum would turn
    // negative.
    n = v.get<std::uint64_t>();
  } else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    n = static_cast<std::uint64_t>(v.get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  if (n > max) return std::nullopt;
  return n;
}

// Keeps error texts short: a dump of 50 characters becomes its first 37 plus three dots, 40 in
// all.
std::string shown(const nlohmann::json& v) {
  std::string s = v.dump();
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

}  // namespace

// Returns a pointer into the argument record, not a copy. When the record is not an object, each
// key counts as missing. A key holding null is present, so the typed readers reject it as the
// wrong type.
const nlohmann::json* ArgReader::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error ArgReader::missing(const char* key) const {
  return invalid(key, "missing required key `" + std::string(key) + "`");
}

Error ArgReader::invalid(const char* key, const std::string& why) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + operation_ + "`: " + why};
}

Expected<std::string> ArgReader::string(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  if (!v->is_string()) return invalid(key, "expected a string, got " + shown(*v));
  return v->get<std::string>();
}

Expected<std::uint64_t> ArgReader::u64(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  if (auto n = as_unsigned(*v, std::numeric_limits<std::uint64_t>::max())) return *n;
  return invalid(key, "expected a non-negative integer, got " + shown(*v));
}

Expected<std::uint16_t> ArgReader::u16(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  // The range is checked before the cast, so 65536 is an error instead of wrapping to 0.
  if (auto n = as_unsigned(*v, 65535)) return static_cast<std::uint16_t>(*n);
  return invalid(key, "expected an integer from 0 to 65535, got " + shown(*v));
}

Expected<std::vector<std::string>> ArgReader::strings(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  if (v->is_array()) {
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& item : *v) {
      // One bad element fails the whole list, and the text shows that element; an empty array is a
      // valid empty list.
      if (!item.is_string()) return invalid(key, "expected a list of strings, got an element " + shown(item));
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  return invalid(key, "expected a list of strings, got " + shown(*v));
}

Expected<std::vector<std::uint8_t>> ArgReader::bytes(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  if (v->is_array()) {
    std::vector<std::uint8_t> out;
    out.reserve(v->size());
    for (const auto& item : *v) {
      // Elements are checked as integers up to 255, so 256, -1 and 1.0 each fail the list.
      auto n = as_unsigned(item, 255);
      if (!n) return invalid(key, "expected a list of integers from 0 to 255, got an element " + shown(item));
      out.push_back(static_cast<std::uint8_t>(*n));
    }
    return out;
  }
  return invalid(key, "expected a list of integers from 0 to 255, got " + shown(*v));
}

Expected<bool> ArgReader::boolean(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  if (!v->is_boolean()) return invalid(key, "expected true or false, got " + shown(*v));
  return v->get<bool>();
}

Expected<double> ArgReader::number(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  // The type test must come first, because get<double> throws on a string. Integers pass, so 3 is
  // read as 3.0.
  if (!v->is_number() || !std::isfinite(v->get<double>())) return invalid(key, "expected a number, got " + shown(*v));
  return v->get<double>();
}

// Accepts whatever JSON the key holds, null included, and returns a copy; a missing key is the
// only failure.
Expected<nlohmann::json> ArgReader::any(const char* key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key);
  return *v;
}

namespace {

// Turns the result round: an empty optional means success. On failure `into` keeps its old value.
template <class T>
std::optional<Error> take(Expected<T> decoded, T& into) {
  if (!decoded) return Error{decoded.error()};
  into = std::move(*decoded);
  return std::nullopt;
}

}  // namespace

std::optional<Error> read_arg(const ArgReader& in, const char* key, std::string& into) {
  return take(in.string(key), into);
}
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::uint64_t& into) {
  return take(in.u64(key), into);
}
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::uint16_t& into) {
  return take(in.u16(key), into);
}
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::vector<std::string>& into) {
  return take(in.strings(key), into);
}
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::vector<std::uint8_t>& into) {
  return take(in.bytes(key), into);
}
std::optional<Error> read_arg(const ArgReader& in, const char* key, bool& into) { return take(in.boolean(key), into); }
std::optional<Error> read_arg(const ArgReader& in, const char* key, double& into) { return take(in.number(key), into); }
std::optional<Error> read_arg(const ArgReader& in, const char* key, nlohmann::json& into) {
  return take(in.any(key), into);
}

}  // namespace kavro
