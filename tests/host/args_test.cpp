// The strict decoding of an operation's argument record, on its own (the operation table uses it for every
// call the page makes).
#include "lib/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavro {
namespace {

// Has one field for each kind of value the tests decode. Only flag is optional, so the first case,
// which leaves it out, still decodes.
struct SpawnLike {
  std::string id;
  std::uint64_t gen = 0;
  std::vector<std::string> args;
  std::uint16_t cols = 0;
  std::vector<std::uint8_t> data;
  std::optional<bool> flag;
};

// The order of the keys here is the order in which they are checked, and the expected errors
// depend on it: {"id":1,"gen":-1} has two faults and must report id.
const auto kDecode = decode_keys<SpawnLike>(key("id", &SpawnLike::id), key("gen", &SpawnLike::gen),
                                            key("args", &SpawnLike::args), key("cols", &SpawnLike::cols),
                                            key("data", &SpawnLike::data), key("flag", &SpawnLike::flag));

struct DecodeCase {
  const char* json;
  const char* error;  // empty: decodes
};

// A failing case keeps the keys before the tested one valid, since an earlier fault would hide it.
// Unknown keys such as extra are ignored, and an array counts as a record without keys, so it
// reports the first one missing.
TEST(ArgDecoding, EveryKeyIsCheckedInOrderAndTheFirstFaultIsNamed) {
  const DecodeCase cases[] = {
      {R"({"id":"a","gen":1,"args":[],"cols":80,"data":[0,255],"extra":true})", ""},
      {R"({"id":"a","gen":1,"args":["-l"],"cols":65535,"data":[],"flag":false})", ""},
      {R"({"gen":1})", "invalid args `id` for command `op`: missing required key `id`"},
      {R"({"id":1,"gen":-1})", "invalid args `id` for command `op`: expected a string, got 1"},
      {R"({"id":"a","gen":-1})", "invalid args `gen` for command `op`: expected a non-negative integer, got -1"},
      {R"({"id":"a","gen":1.5})", "invalid args `gen` for command `op`: expected a non-negative integer, got 1.5"},
      {R"({"id":"a","gen":1,"args":["x",2]})",
       "invalid args `args` for command `op`: expected a list of strings, got an element 2"},
      {R"({"id":"a","gen":1,"args":[],"cols":65536})",
       "invalid args `cols` for command `op`: expected an integer from 0 to 65535, got 65536"},
      {R"({"id":"a","gen":1,"args":[],"cols":2,"data":[256]})",
       "invalid args `data` for command `op`: expected a list of integers from 0 to 255, got an element 256"},
      {R"({"id":"a","gen":1,"args":[],"cols":2,"data":[],"flag":"yes"})",
       "invalid args `flag` for command `op`: expected true or false, got \"yes\""},
      {R"([1,2])", "invalid args `id` for command `op`: missing required key `id`"},
  };
  for (const auto& c : cases) {
    auto args = nlohmann::json::parse(c.json);
    auto decoded = kDecode(ArgReader("op", args));
    // Success is turned into an empty text, so one comparison covers both outcomes. The decoded
    // values themselves are not compared.
    EXPECT_EQ(decoded.ok() ? std::string() : decoded.error(), c.error) << c.json;
  }
}

TEST(ArgDecoding, LoneSurrogatesBecomeReplacementCharactersAndPairsStay) {
  EXPECT_EQ(replace_lone_surrogates(R"({"a":"x\ud800y"})"), "{\"a\":\"x\\ufffdy\"}");
  // A high surrogate followed by a low one encodes a single character, so the text must come back
  // unchanged.
  EXPECT_EQ(replace_lone_surrogates(R"({"a":"\ud83d\ude00"})"), R"({"a":"\ud83d\ude00"})");
  EXPECT_EQ(replace_lone_surrogates(R"({"a":"\\ud800"})"), R"({"a":"\\ud800"})");
}

}  // namespace
}  // namespace kavro
