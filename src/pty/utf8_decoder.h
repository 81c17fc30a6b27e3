#pragma once
// Decodes a byte stream as UTF-8 across read boundaries. Invalid sequences are dropped without a
// replacement character, each as the Unicode maximal-subpart rule delimits it (1 to 3 bytes); a sequence
// split between two reads is delivered whole once its last byte arrives.
#include <cstddef>
#include <string>

namespace kavro::pty {

class Utf8StreamDecoder {
 public:
  // Appends the valid text of (carried bytes + data) to `out`; keeps a trailing incomplete sequence.
  void decode(const char* data, std::size_t len, std::string& out);
  // Bytes of an incomplete sequence waiting for the next read (discarded at the end of the stream).
  std::size_t carried() const { return carry_len_; }

 private:
  unsigned char carry_[4] = {};
  std::size_t carry_len_ = 0;
};

}  // namespace kavro::pty
