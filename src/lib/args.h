#pragma once
// Decodes a command's argument record key by key. Every listed key is required and extra keys are
// ignored; the first key that is missing or does not decode ends the call with a text naming the command
// and the key.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/expected.h"

namespace kavro {

class ArgReader {
 public:
  ArgReader(std::string command, const nlohmann::json& args) : command_(std::move(command)), args_(args) {}

  Expected<std::string> string(const char* key) const;
  Expected<std::uint64_t> u64(const char* key) const;
  Expected<std::uint16_t> u16(const char* key) const;
  Expected<std::vector<std::string>> strings(const char* key) const;
  Expected<std::vector<std::uint8_t>> bytes(const char* key) const;

 private:
  const nlohmann::json* find(const char* key) const;
  Error invalid(const char* key, const std::string& why) const;
  Error missing(const char* key) const;

  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace kavro
