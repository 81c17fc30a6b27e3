// Any bytes from a terminal, cut into reads anywhere: the decoder's text is valid UTF-8, never more than
// what came in, and the same however the bytes were cut.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pty/utf8_decoder.h"

namespace {

bool is_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the reads are cut; the rest is the stream.
  const std::size_t step = 1 + data[0] % 7;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t len = size - 1;

  kavro::pty::Utf8StreamDecoder whole;
  std::string at_once;
  whole.decode(bytes, len, at_once);

  kavro::pty::Utf8StreamDecoder cut;
  std::string in_pieces;
  for (std::size_t at = 0; at < len; at += step) cut.decode(bytes + at, std::min(step, len - at), in_pieces);

  if (!is_utf8(at_once) || at_once.size() + whole.carried() > len) std::abort();
  if (in_pieces != at_once || cut.carried() != whole.carried()) std::abort();
  return 0;
}
