#include "pty/utf8_decoder.h"

#include <cstdint>
#include <cstring>

namespace kavro::pty {
namespace {

enum class Kind { kValid, kInvalid, kIncomplete };
struct Seq {
  Kind kind;
  std::size_t len;  // valid: the sequence; invalid: the maximal subpart to drop; incomplete: bytes seen
};

// Well-formed byte sequences as the Unicode Standard's table 3-7 lists them.
Seq scan(const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return {Kind::kValid, 1};
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b == 0xE0) {
    need = 3;
    lo = 0xA0;  // no overlong forms
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 3;
  } else if (b == 0xED) {
    need = 3;
    hi = 0x9F;  // no encoded surrogates
  } else if (b == 0xF0) {
    need = 4;
    lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 4;
  } else if (b == 0xF4) {
    need = 4;
    hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Kind::kInvalid, 1};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= n) return {Kind::kIncomplete, i};
    const unsigned char c = p[i];
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return {Kind::kInvalid, i};
  }
  return {Kind::kValid, need};
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

void Utf8StreamDecoder::decode(const char* data, std::size_t len, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;

  // Finish the sequence carried from the last read, one byte at a time.
  while (carry_len_ > 0 && i < len) {
    carry_[carry_len_++] = in[i++];
    Seq s = scan(carry_, carry_len_);
    if (s.kind == Kind::kValid) {
      out.append(reinterpret_cast<const char*>(carry_), carry_len_);
      carry_len_ = 0;
    } else if (s.kind == Kind::kInvalid) {
      // The carried bytes were a valid beginning, so the byte just added is the one that broke it:
      // drop the beginning and decode that byte afresh.
      carry_len_ = 0;
      --i;
    }
  }
  if (carry_len_ > 0) return;

  std::size_t run = i;  // start of the valid text not yet appended
  while (i < len) {
    if (i + 8 <= len) {
      std::uint64_t word = 0;
      std::memcpy(&word, in + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    if (in[i] < 0x80) {
      ++i;
      continue;
    }
    Seq s = scan(in + i, len - i);
    if (s.kind == Kind::kValid) {
      i += s.len;
      continue;
    }
    out.append(data + run, i - run);
    if (s.kind == Kind::kInvalid) {
      i += s.len;
      run = i;
      continue;
    }
    std::memcpy(carry_, in + i, s.len);
    carry_len_ = s.len;
    i = len;
    run = len;
  }
  out.append(data + run, i - run);
}

}  // namespace kavro::pty
