// minisign verification: signatures made here and by Debian's minisign tool, and every way a key or a
// signature can be wrong.
#include <gtest/gtest.h>

#include "update_support.h"
#include "updates/minisign.h"

namespace kavro::updates::minisign {
namespace {

using test::as_bytes;
using test::base64;
using test::SigningKey;

// The tests compare these texts in full, so a change of wording in the verifier has to be made
// here too. Each names a different cause: another key, a changed file, a changed trusted comment.
constexpr const char* kWrongKey = "The signature was created with a different key than the one provided";
constexpr const char* kBadSignature = "The signature verification failed";
constexpr const char* kBadComment = "The trusted comment's signature verification failed";
constexpr const char* kNotBase64 =
    "The signature could not be decoded: it must be the Base64-encoded contents of the signature (.minisig) file";

TEST(Minisign, BothAlgorithmsVerifyAndCatchChanges) {
  SigningKey key;
  SigningKey other;
  const std::string message = "the package's bytes\n";
  for (Algorithm alg : {Algorithm::kLegacy, Algorithm::kPrehashed}) {
    // The two algorithm names differ only in the case of their second letter; the trace shows
    // which one failed.
    SCOPED_TRACE(alg == Algorithm::kLegacy ? "Ed" : "ED");
    const std::string sig = key.sign(message, alg);
    EXPECT_TRUE(verify_download(key.public_key_setting(), sig, as_bytes(message)));
    // The changed message has the same length and differs only in its last byte, so the contents
    // must be what gives it away.
    EXPECT_EQ(verify_download(key.public_key_setting(), sig, as_bytes("the package's bytes!")).error(), kBadSignature);
    // A signature by another key is reported as such and not as a failed signature, so the key's
    // identity has to be compared first.
    EXPECT_EQ(verify_download(other.public_key_setting(), sig, as_bytes(message)).error(), kWrongKey);
    EXPECT_EQ(decode_signature(sig)->algorithm, alg);
  }
  EXPECT_TRUE(verify_download(key.public_key_setting(), key.sign(""), as_bytes("")));
}

TEST(Minisign, TheVerifiedTrustedCommentNamesTheSignedFile) {
  SigningKey key;
  auto comment = verify_download(key.public_key_setting(),
                                 base64(key.signature_file("m", Algorithm::kPrehashed, "timestamp:1\tfile:k.deb")),
                                 as_bytes("m"));
  ASSERT_TRUE(comment) << comment.error();
  // Success hands back the trusted comment itself, so a caller takes the file name from text whose
  // signature has been checked.
  EXPECT_EQ(*comment, "timestamp:1\tfile:k.deb");

  // Fields are separated by tabs, and one must begin with "file:" to give a name. So "my
  // update.deb" keeps its space, and "profile:k.deb" gives nothing although it contains the
  // marker. Two file fields give no name either, because neither can be preferred.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"timestamp:1700000000\tfile:kavro-terminal_0.2.3_amd64.deb", "kavro-terminal_0.2.3_amd64.deb"},
      {"timestamp:1700000000\tfile:k.deb\thashed", "k.deb"},
      {"file:k.deb", "k.deb"},
      {"file:my update.deb\thashed", "my update.deb"},
      {"timestamp:1700000000", std::nullopt},
      {"release 0.2.3 of kavro-terminal_0.2.3_amd64.deb", std::nullopt},
      {"timestamp:1\tprofile:k.deb", std::nullopt},
      {"file:a.deb\tfile:b.deb", std::nullopt},
      {"", std::nullopt},
      {"file:", ""},
  };
  for (const auto& [trusted, name] : cases) EXPECT_EQ(signed_file_name(trusted), name) << trusted;
}

TEST(Minisign, ForgedTrustedCommentIsRejected) {
  SigningKey key;
  const std::string message = "bytes";
  std::string file = key.signature_file(message, Algorithm::kPrehashed, "timestamp:1\tfile:a.deb");
  const auto at = file.find("file:a.deb");
  // Ten is the length of "file:a.deb". Nothing else changes, so the signature over the message
  // still holds and only the second signature, which covers the comment, can reveal the change.
  file.replace(at, 10, "file:b.deb");
  EXPECT_EQ(verify_download(key.public_key_setting(), base64(file), as_bytes(message)).error(), kBadComment);
}

TEST(Minisign, MalformedSignaturesNameTheirFault) {
  SigningKey key;
  const std::string good = key.signature_file("m", Algorithm::kPrehashed);
  // Returns line n of the intact file, counted from 0 and without its line end: the untrusted
  // comment, the signature, the trusted comment, then that comment's signature. For n = 1 the loop
  // runs once and start lands just after the first newline.
  auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  const std::string sig_raw = std::string("ED") + std::string(72, 'x');
  // Each case breaks one step of the parsing. "Xy" with 72 more bytes has the full 74 of a
  // signature, so it is refused for its algorithm and not its length. Cutting the last line to 40
  // characters leaves whole Base64 groups that decode to 30 bytes, where a signature needs 64.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "Invalid signature file: the untrusted comment line is missing"},
      {"comment\n" + line(1) + "\n", "Invalid signature file: the untrusted comment line is missing"},
      {line(0) + "\n", "Invalid signature file: the signature line is missing"},
      {line(0) + "\n%%%\n", "Invalid signature file: the signature line is malformed"},
      {line(0) + "\n" + base64("EDshort") + "\n", "Invalid signature file: the signature line is malformed"},
      {line(0) + "\n" + base64("Xy" + std::string(72, 'x')) + "\n", "Unsupported signature algorithm"},
      {line(0) + "\n" + line(1) + "\n", "Invalid signature file: the trusted comment line is missing"},
      {line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3), "Invalid signature file: the trusted comment line is missing"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n",
       "Invalid signature file: the trusted comment's signature is missing"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(0, 40) + "\n",
       "Invalid signature file: the trusted comment's signature is malformed"},
      {good + "extra\n", "Invalid signature file: unexpected lines after the trusted comment"},
  };
  for (const auto& [file, error] : cases) {
    auto sig = parse_signature_file(file);
    ASSERT_FALSE(sig) << file;
    EXPECT_EQ(sig.error(), error) << file;
    // The same fault goes through the whole verification as well, which must pass the parser's
    // message on unchanged.
    EXPECT_EQ(verify_download(key.public_key_setting(), base64(file), as_bytes("m")).error(), error);
  }
  // Windows line ends and a missing final newline are still the same file.
  std::string crlf;
  // Turns each newline into a carriage return and a newline, and copies the other characters as
  // they are.
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify_download(key.public_key_setting(), base64(crlf), as_bytes("m")));
  EXPECT_TRUE(verify_download(key.public_key_setting(), base64(good.substr(0, good.size() - 1)), as_bytes("m")));
}

TEST(Minisign, SignatureThatIsNotBase64) {
  SigningKey key;
  const std::string good = key.sign("m");
  // The setting wants the Base64 of the whole signature file, so the file's own text is refused.
  // So are an encoding cut by three characters and one with a newline or a space around it:
  // nothing is trimmed.
  for (const std::string& text :
       {std::string("not base64 at all"), key.signature_file("m", Algorithm::kPrehashed), good.substr(0, good.size() - 3),
        good + "\n", std::string(" ") + good}) {
    EXPECT_EQ(verify_download(key.public_key_setting(), text, as_bytes("m")).error(), kNotBase64) << text;
  }
}

TEST(Minisign, PublicKeySettingMustBeAKeyFile) {
  SigningKey key;
  const std::string sig = key.sign("m");
  // The key file's second line, without the comment above it. Encoded alone it makes a setting
  // whose comment line is missing.
  const std::string key_line = key.public_key_file().substr(key.public_key_file().find('\n') + 1);
  // "Xy" and 40 more bytes have the full 42 of a key: 2 for the algorithm, 8 for the key's number
  // and 32 for the key. That gets it past the length check, so the algorithm is what is refused.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"!!", "The update public key could not be decoded: it must be the Base64 encoding of a minisign public-key file"},
      {base64(key_line), "Invalid update public key: the comment line is missing"},
      {base64("untrusted comment: k\n"), "Invalid update public key: the key line is missing"},
      {base64("untrusted comment: k\nRWQ=\n"), "Invalid update public key: the key line is not a minisign public key"},
      {base64("untrusted comment: k\n" + base64("Xy" + std::string(40, 'k')) + "\n"),
       "Invalid update public key: the key is not an Ed25519 key"},
      {base64(key.public_key_file() + "more\n"), "Invalid update public key: unexpected lines after the key"},
  };
  for (const auto& [setting, error] : cases) {
    EXPECT_EQ(verify_download(setting, sig, as_bytes("m")).error(), error) << setting;
  }
}

TEST(Minisign, TheBuiltInPlaceholderKeyDecodes) {
  // The default setting in CMakeLists.txt: a real key whose secret half is kept nowhere.
  const char* placeholder =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjJBMTE4NEU4NkFGM0M5QwpSV1NjUEsrR1RoaWhJZ3cyYURRa3E4dzcwQks"
      "rVGtCaHkxVTQxVitNOU5uZjc1bkMyYW1ka2owUQo=";
  EXPECT_TRUE(decode_public_key(placeholder));
  SigningKey key;
  // The signature comes from a new key, so the answer must be a different key and not an
  // undecodable setting.
  EXPECT_EQ(verify_download(placeholder, key.sign("m"), as_bytes("m")).error(), kWrongKey);
}

// Keys and signatures made by Debian's minisign tool.
class MinisignPeer : public ::testing::Test {
 protected:
  // Runs once for all the tests of this class, so they share two key pairs and one package. -G
  // makes a pair, and -W leaves its secret key without a password, so the tool does not stop to
  // ask for one.
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir();
    for (const char* name : {"a", "b"}) {
      const auto r = test::run_command("minisign -G -W -p " + path(std::string(name) + ".pub") + " -s " +
                                       path(std::string(name) + ".key"));
      ASSERT_EQ(r.status, 0) << r.output;
    }
    // The bytes at the end are not text, so a package read or signed as text would not survive
    // unchanged.
    test::write_file(dir_->path() / "package.deb", "!<arch>\ndebian-binary and more\x01\x02\xff");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Quoted for use in a shell command only; file() below opens the plain path, where the quotes
  // would become part of the name.
  static std::string path(const std::string& name) { return test::shell_quote((dir_->path() / name).string()); }
  static std::string file(const std::string& name) { return test::read_file(dir_->path() / name); }

  // Signs package.deb with key `key`; `legacy` for the "Ed" form; returns the signature file's text. Without
  // a comment of ours, minisign writes its own.
  static std::string sign(const std::string& key, bool legacy, const std::string& out,
                          const std::string& trusted_comment = "timestamp:1700000000 file:package.deb") {
    // -l asks for the older algorithm, -x names the signature file to write, and -t sets the
    // trusted comment.
    const auto r = test::run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + path(key + ".key") +
                                     " -m " + path("package.deb") + " -x " + path(out) +
                                     (trusted_comment.empty() ? "" : " -t " + test::shell_quote(trusted_comment)));
    // An expectation and not an assertion, because ASSERT macros return without a value and this
    // function returns the signature.
    EXPECT_EQ(r.status, 0) << r.output;
    return file(out);
  }

  static Expected<std::string> verify_with(const std::string& key, const std::string& signature_file,
                            const std::string& message = file("package.deb")) {
    // The tool writes plain files while verify_download wants both key and signature as Base64 of
    // the whole file, so they are encoded here.
    return verify_download(base64(file(key + ".pub")), base64(signature_file), as_bytes(message));
  }

  static test::ScratchDir* dir_;
};
test::ScratchDir* MinisignPeer::dir_ = nullptr;

TEST_F(MinisignPeer, ItsKeysAndBothAlgorithmsVerify) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign("a", legacy, legacy ? "legacy.minisig" : "hashed.minisig");
    // The tool's output is decoded to see that the flag really produced the intended algorithm;
    // otherwise both rounds could test the same one.
    EXPECT_EQ(decode_signature(base64(sig))->algorithm, legacy ? Algorithm::kLegacy : Algorithm::kPrehashed);
    EXPECT_TRUE(verify_with("a", sig)) << sig;
    EXPECT_EQ(decode_signature(base64(sig))->trusted_comment, "timestamp:1700000000 file:package.deb");
  }
}

// The name minisign records is what an update's download is matched against.
TEST_F(MinisignPeer, ItsOwnTrustedCommentNamesTheSignedFile) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign("a", legacy, "own-comment.minisig", "");
    auto comment = verify_with("a", sig);
    ASSERT_TRUE(comment) << comment.error();
    // The tool was given the full path but records just the file's own name, in a field that
    // signed_file_name can find.
    EXPECT_EQ(signed_file_name(*comment), "package.deb") << *comment;
  }
}

TEST_F(MinisignPeer, EachTamperingHasItsOwnMessage) {
  const std::string sig = sign("a", false, "tamper.minisig");
  std::string flipped = file("package.deb");
  // Flips the lowest bit of the fourth byte, turning the "r" of "!<arch>" into "s"; the length
  // stays the same.
  flipped[3] = static_cast<char>(flipped[3] ^ 0x01);
  EXPECT_EQ(verify_with("a", sig, flipped).error(), kBadSignature);

  // Tried both ways round: another key for this signature, then a signature by the other key.
  EXPECT_EQ(verify_with("b", sig).error(), kWrongKey);
  EXPECT_EQ(verify_with("a", sign("b", false, "other.minisig")).error(), kWrongKey);

  // Cut off after the trusted comment, and in the middle of its signature.
  const std::string without_global = sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1);
  EXPECT_EQ(verify_with("a", without_global).error(),
            "Invalid signature file: the trusted comment's signature is missing");
  // Removes the final newline and 19 of the 88 Base64 characters, so the last line is there but
  // cannot be a whole signature.
  EXPECT_EQ(verify_with("a", sig.substr(0, sig.size() - 20)).error(),
            "Invalid signature file: the trusted comment's signature is malformed");

  std::string forged = sig;
  // Sixteen is the length of "file:package.deb". The package and its signature stay as they were,
  // so only the comment's signature can fail.
  forged.replace(forged.find("file:package.deb"), 16, "file:evil.deb");
  EXPECT_EQ(verify_with("a", forged).error(), kBadComment);

  // minisign itself rejects the changed file too.
  test::write_file(dir_->path() / "changed.deb", flipped);
  // Only the exit status is compared, as the wording belongs to the tool. It confirms that the
  // verdict on the flipped package agrees with the tool's own.
  EXPECT_NE(test::run_command("minisign -V -p " + path("a.pub") + " -x " + path("tamper.minisig") + " -m " +
                              path("changed.deb"))
                .status,
            0);
}

}  // namespace
}  // namespace kavro::updates::minisign
