/*
 * Feeds tables of byte chunks to a streaming UTF-8 decoder and compares the text it collects. Each
 * case gets a fresh decoder and passes its reads in order, so a character may be cut between any
 * two bytes. An unfinished tail is carried into the next read, while malformed bytes disappear
 * without a replacement character.
 */
#include "pty/utf8_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::pty {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> reads;
  std::string expected;
  // Bytes of an unfinished character still held after the last read: a stream ending in F0 9F 98
  // yields only "ok" and holds 3.
  std::size_t carried_at_end = 0;
};

class Utf8DecoderTest : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8DecoderTest, DecodesAcrossReads) {
  const Case& c = GetParam();
  Utf8StreamDecoder decoder;
  std::string out;
  for (const auto& read : c.reads) decoder.decode(read.data(), read.size(), out);
  EXPECT_EQ(out, c.expected);
  EXPECT_EQ(decoder.carried(), c.carried_at_end);
}

// Literals such as "\xFF" "b" are split because a hex escape would swallow the following b as
// another digit. In truncated_then_new_sequence, C3 cannot continue E2 82, so those two bytes are
// dropped and C3 A9 comes out whole.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8DecoderTest,
    ::testing::Values(
        Case{"ascii", {"hello"}, "hello"},
        Case{"split2", {"caf\xC3", "\xA9!"}, "caf\xC3\xA9!"},
        Case{"split3_after1", {"\xE2", "\x82\xAC"}, "\xE2\x82\xAC"},
        Case{"split3_after2", {"\xE2\x82", "\xAC"}, "\xE2\x82\xAC"},
        Case{"split4_byte_by_byte", {"\xF0", "\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
        Case{"split4_after3_with_tail", {"x\xF0\x9F\x98", "\x80y"}, "x\xF0\x9F\x98\x80y"},
        Case{"invalid_byte_dropped", {"a\xFF" "b"}, "ab"},
        Case{"invalid_byte_at_read_edge", {"a\xFF", "b"}, "ab"},
        Case{"lone_continuations", {"a\x80\xBF" "b"}, "ab"},
        Case{"overlong_two_byte", {"a\xC0\xAF" "b"}, "ab"},
        Case{"overlong_three_byte", {"a\xE0\x80\xAF" "b"}, "ab"},
        Case{"overlong_four_byte", {"a\xF0\x80\x80\xAF" "b"}, "ab"},
        Case{"encoded_surrogate", {"a\xED\xA0\x80" "b"}, "ab"},
        Case{"above_max_code_point", {"a\xF4\x90\x80\x80" "b"}, "ab"},
        // A broken sequence loses only its valid beginning; the byte that broke it is decoded afresh.
        Case{"truncated_then_ascii", {"\xE2\x82" "A"}, "A"},
        Case{"truncated_across_reads_then_ascii", {"\xE2", "\x82", "A"}, "A"},
        Case{"truncated_then_new_sequence", {"\xE2\x82\xC3\xA9"}, "\xC3\xA9"},
        Case{"carried_lead_broken_by_lead", {"\xE2", "\xE2\x82\xAC"}, "\xE2\x82\xAC"},
        Case{"max_code_point", {"\xF4\x8F\xBF\xBF"}, "\xF4\x8F\xBF\xBF"},
        Case{"truncated_at_end_of_stream", {"ok\xF0\x9F\x98"}, "ok", 3},
        Case{"long_ascii_run_then_split",
             {std::string(37, 'z') + "\xC3", "\xA9" + std::string(9, 'z')},
             std::string(37, 'z') + "\xC3\xA9" + std::string(9, 'z')}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kavro::pty
