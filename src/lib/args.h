#pragma once
// Decodes an operation's argument record key by key, strictly. Every listed key is required unless its
// member is optional, and extra keys are ignored; the first key that is missing or does not decode ends the
// call with a text naming the operation and the key.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace kavro {

// The page's message as JSON text, with every lone UTF-16 surrogate escape (\ud800 to \udfff not part of a
// pair) replaced by U+FFFD, as the page's own encoder leaves them in strings. One rule for every string the
// page sends: such a string arrives with the replacement character, never as a malformed call.
std::string replace_lone_surrogates(std::string_view json_text);

class ArgReader {
 public:
  ArgReader(std::string operation, const nlohmann::json& args) : operation_(std::move(operation)), args_(args) {}

  bool has(const char* key) const { return find(key) != nullptr; }
  Expected<std::string> string(const char* key) const;
  Expected<std::uint64_t> u64(const char* key) const;
  Expected<std::uint16_t> u16(const char* key) const;
  Expected<std::vector<std::string>> strings(const char* key) const;
  Expected<std::vector<std::uint8_t>> bytes(const char* key) const;
  Expected<bool> boolean(const char* key) const;
  Expected<double> number(const char* key) const;  // finite
  Expected<nlohmann::json> any(const char* key) const;

 private:
  const nlohmann::json* find(const char* key) const;
  Error invalid(const char* key, const std::string& why) const;
  Error missing(const char* key) const;

  std::string operation_;
  const nlohmann::json& args_;
};

// Each member type has one decoding: the type of the member says how its key is read.
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::string& into);
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::uint64_t& into);
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::uint16_t& into);
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::vector<std::string>& into);
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::vector<std::uint8_t>& into);
std::optional<Error> read_arg(const ArgReader& in, const char* key, bool& into);
std::optional<Error> read_arg(const ArgReader& in, const char* key, double& into);
std::optional<Error> read_arg(const ArgReader& in, const char* key, nlohmann::json& into);

// An optional member: a missing key leaves it empty; a present one must decode.
template <class T>
std::optional<Error> read_arg(const ArgReader& in, const char* key, std::optional<T>& into) {
  if (!in.has(key)) return std::nullopt;
  T value{};
  if (auto failed = read_arg(in, key, value)) return failed;
  into = std::move(value);
  return std::nullopt;
}

// One key of an argument record and the member of Args it decodes into.
template <class Args, class T>
struct ArgKey {
  const char* name;
  T Args::*member;
};

template <class Args, class T>
constexpr ArgKey<Args, T> key(const char* name, T Args::*member) {
  return {name, member};
}

template <class Args>
using ArgDecoder = std::function<Expected<Args>(const ArgReader& in)>;

// Decodes the keys in the order given.
template <class Args, class... T>
ArgDecoder<Args> decode_keys(ArgKey<Args, T>... keys) {
  return [=](const ArgReader& in) -> Expected<Args> {
    (void)in;  // a record without keys reads nothing
    Args out{};
    std::optional<Error> failed;
    ((failed = failed ? failed : read_arg(in, keys.name, out.*(keys.member))), ...);
    if (failed) return *failed;
    return out;
  };
}

}  // namespace kavro
