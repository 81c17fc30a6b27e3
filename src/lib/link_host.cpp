#include "lib/link_host.h"

#include <unicode/uidna.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace kavro {
namespace {

constexpr std::string_view kAcePrefix = "xn--";

// UTS 46 as browsers apply it to hosts, with the STD3 rules: a label decoded from punycode must be exactly a
// label that would have been encoded so, with no character that IDNA maps to another (full-width "／", "．").
constexpr uint32_t kIdnaOptions = UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                  UIDNA_CHECK_CONTEXTO | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                  UIDNA_NONTRANSITIONAL_TO_UNICODE;

// The restriction level is Chromium's, UTS 39's "highly restrictive": one script per label, or Latin with
// Han and Japanese kana, with Han and Bopomofo, or with Han and Hangul. "Moderately restrictive" (Firefox's)
// would let Latin join one more script such as Armenian or Cherokee, whose letters are the classic
// look-alikes of Latin ones. The characters are UTS 39's recommended identifier set, which leaves out
// symbols, technical and obsolete letters (U+2044 FRACTION SLASH, U+1D0F small capital O, U+01C0 dental click).
constexpr int32_t kSpoofChecks =
    USPOOF_RESTRICTION_LEVEL | USPOOF_CHAR_LIMIT | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS | USPOOF_HIDDEN_OVERLAY;

// What a look-alike of these would make the user read into a URL: another host, path, port or user name.
constexpr std::string_view kUrlDelimiters = "/.?#@:";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

struct IdnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
struct SpoofClose {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

class Checkers {
 public:
  Checkers() {
    UErrorCode status = U_ZERO_ERROR;
    idna_.reset(uidna_openUTS46(kIdnaOptions, &status));
    if (U_FAILURE(status)) idna_.reset();
    status = U_ZERO_ERROR;
    spoof_.reset(uspoof_open(&status));
    if (U_SUCCESS(status)) {
      uspoof_setRestrictionLevel(spoof_.get(), USPOOF_HIGHLY_RESTRICTIVE);
      uspoof_setAllowedUnicodeSet(spoof_.get(), uspoof_getRecommendedUnicodeSet(&status), &status);
      uspoof_setChecks(spoof_.get(), kSpoofChecks, &status);
    }
    if (U_FAILURE(status)) spoof_.reset();
  }

  // The label's Unicode form when it may be shown; empty when it must stay in ASCII. Without ICU's data
  // nothing is shown in Unicode.
  std::string shown_label(std::string_view ace) const {
    if (!idna_ || !spoof_) return {};
    std::string unicode;
    if (!decode(ace, unicode)) return {};
    if (!encodes_back(unicode, ace)) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t found = uspoof_check2UTF8(spoof_.get(), unicode.data(), length(unicode), nullptr, &status);
    if (U_FAILURE(status) || found != 0) return {};
    std::string skeleton;
    if (!skeleton_of(unicode, skeleton)) return {};
    if (passes_for_ascii(skeleton) || draws_a_delimiter(skeleton)) return {};
    return unicode;
  }

 private:
  static int32_t length(std::string_view s) { return static_cast<int32_t>(s.size()); }

  // Calls an ICU function that writes UTF-8 into a buffer, growing it once if the first is too small.
  template <class Write>
  static bool into(std::string& out, Write write) {
    out.resize(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      int32_t n = write(out.data(), length(out), status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        out.resize(static_cast<std::size_t>(n));
        continue;
      }
      if (U_FAILURE(status)) return false;
      out.resize(static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  bool decode(std::string_view ace, std::string& unicode) const {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    bool written = into(unicode, [&](char* buf, int32_t cap, UErrorCode& status) {
      return uidna_labelToUnicodeUTF8(idna_.get(), ace.data(), length(ace), buf, cap, &info, &status);
    });
    return written && info.errors == 0;
  }

  // The label shown must be the one that opens: its Unicode form encodes back to the same ASCII.
  bool encodes_back(const std::string& unicode, std::string_view ace) const {
    std::string again;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    bool written = into(again, [&](char* buf, int32_t cap, UErrorCode& status) {
      return uidna_labelToASCII_UTF8(idna_.get(), unicode.data(), length(unicode), buf, cap, &info, &status);
    });
    return written && info.errors == 0 && equal_ignoring_ascii_case(again, ace);
  }

  bool skeleton_of(const std::string& unicode, std::string& skeleton) const {
    return into(skeleton, [&](char* buf, int32_t cap, UErrorCode& status) {
      return uspoof_getSkeletonUTF8(spoof_.get(), 0, unicode.data(), length(unicode), buf, cap, &status);
    });
  }

  // A label whose skeleton is all ASCII looks like the ASCII label with that skeleton ("аррӏе" and "apple").
  static bool passes_for_ascii(std::string_view skeleton) {
    return std::all_of(skeleton.begin(), skeleton.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }

  static bool draws_a_delimiter(std::string_view skeleton) {
    return skeleton.find_first_of(kUrlDelimiters) != std::string_view::npos;
  }

  std::unique_ptr<UIDNA, IdnaClose> idna_;
  std::unique_ptr<USpoofChecker, SpoofClose> spoof_;
};

const Checkers& checkers() {
  static const Checkers instance;
  return instance;
}

bool is_ace(std::string_view label) {
  return equal_ignoring_ascii_case(label.substr(0, kAcePrefix.size()), kAcePrefix);
}

}  // namespace

Expected<ShownHost> shown_link_host(std::string_view ascii_host) {
  if (ascii_host.size() > kMaxLinkHostBytes) return Error{"host name too long"};
  bool printable = std::all_of(ascii_host.begin(), ascii_host.end(), [](char c) { return c > ' ' && c <= '~'; });
  if (ascii_host.empty() || !printable) return Error{"not an ASCII host name"};

  std::string shown;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = ascii_host.find('.', start);
    std::string_view label = ascii_host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (is_ace(label)) {
      std::string unicode = checkers().shown_label(label);
      // One label that could deceive is enough to doubt the host: it is shown whole in ASCII.
      if (unicode.empty()) return ShownHost{std::string(ascii_host), true};
      shown += unicode;
    } else {
      shown += label;
    }
    if (dot == std::string_view::npos) break;
    shown += '.';
    start = dot + 1;
  }
  return ShownHost{std::move(shown), false};
}

}  // namespace kavro
