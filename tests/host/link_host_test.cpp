// How a link's host is shown: internationalised labels in Unicode only when nothing in them could pass the
// host off as another; otherwise the whole host in ASCII, with the warning.
#include "lib/link_host.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kavro {
namespace {

struct Shown {
  const char* name;
  const char* ascii;  // as the page's URL parser gives it
  const char* shown;
  bool warn;
};

void PrintTo(const Shown& c, std::ostream* out) { *out << c.name; }

class LinkHostShown : public ::testing::TestWithParam<Shown> {};

TEST_P(LinkHostShown, AsTheUserSeesIt) {
  const Shown& c = GetParam();
  auto shown = shown_link_host(c.ascii);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->host, c.shown) << c.ascii;
  EXPECT_EQ(shown->warn, c.warn) << c.ascii;
}

constexpr bool kWarns = true;
constexpr bool kTrusted = false;

INSTANTIATE_TEST_SUITE_P(
    Hosts, LinkHostShown,
    ::testing::Values(
        // Plain ASCII hosts are shown as they are, whatever they hold.
        Shown{"ascii", "example.com", "example.com", kTrusted},
        Shown{"ascii_with_digits_and_hyphens", "g00gle-login.example", "g00gle-login.example", kTrusted},
        Shown{"ascii_underscore", "a_b.example", "a_b.example", kTrusted},
        Shown{"ipv4", "127.0.0.1", "127.0.0.1", kTrusted},
        Shown{"ipv6", "[::1]", "[::1]", kTrusted},
        Shown{"trailing_dot", "example.com.", "example.com.", kTrusted},
        // Ordinary internationalised names, one script each (Han with kana is the usual Japanese).
        Shown{"german", "xn--mnchen-3ya.de", "m\u00fcnchen.de", kTrusted},
        Shown{"french", "xn--caf-dma.fr", "caf\u00e9.fr", kTrusted},
        Shown{"japanese", "xn--r8jz45g.jp", "\u4f8b\u3048.jp", kTrusted},
        Shown{"japanese_with_latin", "xn--abc-s08fl0dtz6h.jp", "\u65e5\u672c\u8a9eabc.jp", kTrusted},
        Shown{"latin_with_han", "xn--a-kn6bt1b.com", "a\u65e5\u672c.com", kTrusted},
        Shown{"korean", "xn--3e0bk47br7k.kr", "\ud55c\uad6d\uc5b4.kr", kTrusted},
        Shown{"russian", "xn--d1acpjx3f.xn--p1ai", "\u044f\u043d\u0434\u0435\u043a\u0441.\u0440\u0444", kTrusted},
        Shown{"greek", "xn--hxajbheg2az3al.xn--jxalpdlp",
              "\u03c0\u03b1\u03c1\u03ac\u03b4\u03b5\u03b9\u03b3\u03bc\u03b1.\u03b4\u03bf\u03ba\u03b9\u03bc\u03ae", kTrusted},
        Shown{"upper_case_ace_prefix", "XN--MNCHEN-3YA.de", "m\u00fcnchen.de", kTrusted},
        // A fraction slash: "google.com/evil.com" at a glance.
        Shown{"fraction_slash", "google.xn--comevil-3d7c.com", "google.xn--comevil-3d7c.com", kWarns},
        // Small capital O and the dental click: Latin, but drawn as "o" and "l".
        Shown{"small_capital_o", "xn--ggle-q33aa.com", "xn--ggle-q33aa.com", kWarns},
        Shown{"dental_click", "xn--nstagram-kmc.com", "xn--nstagram-kmc.com", kWarns},
        // Whole-script look-alikes: every letter Cyrillic, and all of them drawn as Latin ones.
        Shown{"cyrillic_apple", "xn--80ak6aa92e.com", "xn--80ak6aa92e.com", kWarns},
        Shown{"cyrillic_word_made_of_latin_look_alikes", "xn--80aa2cbv.xn--p1ai", "xn--80aa2cbv.xn--p1ai", kWarns},
        // Mixed scripts: one Cyrillic letter among Latin ones, Armenian among Latin.
        Shown{"latin_and_cyrillic", "xn--pple-43d.com", "xn--pple-43d.com", kWarns},
        Shown{"cyrillic_inside_latin", "xn--exmple-4nf.com", "xn--exmple-4nf.com", kWarns},
        Shown{"latin_and_cyrillic_palochka", "xn--paypa-iof.com", "xn--paypa-iof.com", kWarns},
        Shown{"latin_and_armenian", "xn--abc-see.com", "xn--abc-see.com", kWarns},
        // One doubtful label is enough: the whole host is shown in ASCII.
        Shown{"one_label_of_several", "xn--mnchen-3ya.xn--80ak6aa92e.com", "xn--mnchen-3ya.xn--80ak6aa92e.com", kWarns},
        // Invisible characters encoded into the label: a zero-width space, a joiner, a soft hyphen.
        Shown{"zero_width_space", "xn--ab-g1t.com", "xn--ab-g1t.com", kWarns},
        Shown{"zero_width_joiner", "xn--ab-m1t.com", "xn--ab-m1t.com", kWarns},
        Shown{"soft_hyphen", "xn--ab-5da.com", "xn--ab-5da.com", kWarns},
        // A combining accent written apart from its letter (not the form IDNA encodes).
        Shown{"not_normalized", "xn--example-tge.com", "xn--example-tge.com", kWarns},
        // Look-alikes of "/ . ? # @ :": found by their skeletons, or refused by IDNA as full-width forms.
        Shown{"division_slash", "xn--ab-6bv.com", "xn--ab-6bv.com", kWarns},
        Shown{"fullwidth_solidus", "xn--ab-1u3n.com", "xn--ab-1u3n.com", kWarns},
        Shown{"armenian_full_stop", "xn--ab-sfd.com", "xn--ab-sfd.com", kWarns},
        Shown{"triangular_colon", "xn--ab-1pb.com", "xn--ab-1pb.com", kWarns},
        Shown{"fullwidth_colon", "xn--ab-zv3n.com", "xn--ab-zv3n.com", kWarns},
        Shown{"small_question_mark", "xn--ab-6e3n.com", "xn--ab-6e3n.com", kWarns},
        Shown{"one_dot_leader", "xn--ab-l3t.com", "xn--ab-l3t.com", kWarns},
        Shown{"fullwidth_full_stop", "xn--ab-yu3n.com", "xn--ab-yu3n.com", kWarns},
        Shown{"syriac_sublinear_full_stop", "xn--ab-3ce.com", "xn--ab-3ce.com", kWarns},
        Shown{"modifier_colon", "xn--ab-jz8h.com", "xn--ab-jz8h.com", kWarns},
        Shown{"vertical_colon", "xn--ab-g82n.com", "xn--ab-g82n.com", kWarns},
        Shown{"fullwidth_number_sign", "xn--ab-0t3n.com", "xn--ab-0t3n.com", kWarns},
        Shown{"fullwidth_at", "xn--ab-iw3n.com", "xn--ab-iw3n.com", kWarns},
        Shown{"fullwidth_question_mark", "xn--ab-fw3n.com", "xn--ab-fw3n.com", kWarns},
        // Punycode that decodes to nothing valid is never shown as anything but itself.
        Shown{"broken_punycode", "xn--zz.com", "xn--zz.com", kWarns},
        Shown{"empty_punycode", "xn--.com", "xn--.com", kWarns},
        Shown{"ascii_in_punycode", "xn--abc-.com", "xn--abc-.com", kWarns}),
    [](const ::testing::TestParamInfo<Shown>& p) { return std::string(p.param.name); });

TEST(LinkHostRefused, InputThatIsNoASCIIHostOrTooLongIsAnError) {
  struct Case {
    std::string host;
    const char* error;
  };
  const Case cases[] = {
      {"", "not an ASCII host name"},
      {"m\u00fcnchen.de", "not an ASCII host name"},
      {"a b.com", "not an ASCII host name"},
      {std::string("a\0b.com", 7), "not an ASCII host name"},
      {"a\x7f.com", "not an ASCII host name"},
      {std::string(kMaxLinkHostBytes + 1, 'a'), "host name too long"},
  };
  for (const auto& c : cases) {
    auto shown = shown_link_host(c.host);
    ASSERT_FALSE(shown) << c.host;
    EXPECT_EQ(shown.error(), c.error);
  }
  // The bound itself is accepted.
  EXPECT_TRUE(shown_link_host(std::string(kMaxLinkHostBytes, 'a')));
}

}  // namespace
}  // namespace kavro
