/*
 * Runs decode_minisign_public_key and verify_minisign against keys and signatures that the real
 * minisign tool produced. The fixture makes two key pairs and two input files once for the suite;
 * the tests sign the package in either mode, then damage the result and compare the error with the
 * expected constant. A signature text is base64 of a whole file whose second and fourth lines are
 * base64 again, so the helpers remove just the outer layer, let a test change one line, and wrap
 * the lines up again. The last test replaces chosen faults with thousands of random ones.
 */
#include "updates/minisign.h"

#include <gtest/gtest.h>

#include <random>

#include "support/minisign_tool.h"
#include "support/temp_dir.h"

namespace {

// One key pair and signed files per run, made by the real minisign tool.
class MinisignTest : public testing::Test {
 protected:
  // The folder has to come first, because both key pairs and both input files are written inside
  // it.
  static void SetUpTestSuite() {
    s_folder = new TempDir();
    s_key = new MinisignKeyPair(make_minisign_key(s_folder->path(), "release"));
    s_other_key = new MinisignKeyPair(make_minisign_key(s_folder->path(), "other"));
    write_test_file(*s_folder / "package", kPackage);
    write_test_file(*s_folder / "empty", "");
  }
  // The folder goes last, so that it outlives the key pairs made in it.
  static void TearDownTestSuite() {
    delete s_key;
    delete s_other_key;
    delete s_folder;
  }

  // A function that returns a value cannot use ASSERT, so a failed decode is recorded and a
  // default key is handed back to let the test run on.
  static MinisignPublicKey public_key(const MinisignKeyPair& pair) {
    const auto key = decode_minisign_public_key(pair.public_key_text());
    EXPECT_TRUE(key) << key.error();
    return key.value_or(MinisignPublicKey{});
  }

  // The default argument is evaluated at each call, so it reads s_key after SetUpTestSuite has
  // filled it, not the initial null pointer.
  static std::string sign(MinisignMode mode, const MinisignKeyPair& pair = *s_key,
                          std::string_view comment = "") {
    return minisign_sign(pair, *s_folder / "package", mode, comment);
  }

  // The signature file's lines, to damage one and encode the file again.
  static std::vector<std::string> lines_of(const std::string& signature_text) {
    std::vector<std::string> lines;
    // Only the outer base64 is removed here; the signature lines inside stay encoded.
    std::string file = base64_decode(signature_text);
    std::size_t start = 0;
    // Stopping at the end of the file means a final newline adds no empty line: "a\nb\n" gives two
    // lines.
    while (start < file.size()) {
      const std::size_t end = file.find('\n', start);
      // Without a further newline, end is npos and the length is far too large, which substr cuts
      // down to the rest of the file.
      lines.push_back(file.substr(start, end - start));
      start = end == std::string::npos ? file.size() : end + 1;
    }
    return lines;
  }
  // Each line gets a newline, the last one too, so unchanged lines from lines_of give back a file
  // that ends in a newline.
  static std::string encode_lines(const std::vector<std::string>& lines) {
    std::string file;
    for (const auto& line : lines) file += line + "\n";
    return base64_encode(file);
  }

  // The literal is split after "\x7f" because a hex escape takes in every hex digit that follows,
  // and the "E" of "ELF" is one.
  static constexpr std::string_view kPackage =
      "\x7f"
      "ELF pretend program bytes\n\x00\x01\x02";
  static inline TempDir* s_folder = nullptr;
  static inline MinisignKeyPair* s_key = nullptr;
  static inline MinisignKeyPair* s_other_key = nullptr;
};

// The closing id checks make sure that the loop covered two formats; if the tool ignored the mode,
// both passes would test the same one.
TEST_F(MinisignTest, GoodSignaturesVerifyInBothModes) {
  const auto key = public_key(*s_key);
  for (const auto mode : {MinisignMode::prehashed, MinisignMode::legacy}) {
    const std::string signature = sign(mode, *s_key, "timestamp:1 file:package");
    EXPECT_TRUE(verify_minisign(kPackage, signature, key)) << static_cast<int>(mode);
    // The tool's signature of an empty file is a valid signature too.
    EXPECT_TRUE(verify_minisign("", minisign_sign(*s_key, *s_folder / "empty", mode), key));
  }
  // The algorithm ids really differ: prehashed "ED", legacy "Ed".
  EXPECT_EQ(base64_decode(lines_of(sign(MinisignMode::prehashed))[1]).substr(0, 2), "ED");
  EXPECT_EQ(base64_decode(lines_of(sign(MinisignMode::legacy))[1]).substr(0, 2), "Ed");
}

// Each case starts from a good signature and spoils one thing, so the error can be traced to that
// fault alone. The whole table runs once per mode.
TEST_F(MinisignTest, EveryFaultHasItsText) {
  const auto key = public_key(*s_key);
  for (const auto mode : {MinisignMode::prehashed, MinisignMode::legacy}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string signature = sign(mode);
    const auto lines = lines_of(signature);
    ASSERT_EQ(lines.size(), 4u);

    std::string flipped(kPackage);
    // Flips the lowest bit of one byte, 'p' (0x70) to 'q' (0x71), and leaves the length alone.
    flipped[5] ^= 0x01;
    std::string longer(kPackage);
    longer += '\0';

    auto tampered_comment = lines;
    tampered_comment[2] += " (edited)";
    auto unknown_algorithm = lines;
    {
      std::string bytes = base64_decode(lines[1]);
      // Only the second id byte changes, giving "Ex". The length and the rest of the line stay
      // right, so the id is all that can be refused.
      bytes[1] = 'x';
      unknown_algorithm[1] = base64_encode(bytes);
    }
    auto other_global = lines;
    // This is a genuine global signature by the same key, but made over a different comment. It
    // decodes without trouble, so the refusal has to come from the check against this file's
    // comment.
    other_global[3] = lines_of(sign(mode, *s_key, "another comment"))[3];
    auto short_line = lines;
    // Still valid base64, but one byte short of the 74 that a 2-byte id, an 8-byte key id and a
    // 64-byte signature take up. It has to be reported as a bad encoding, not as a failed
    // verification.
    short_line[1] = base64_encode(base64_decode(lines[1]).substr(0, 73));
    auto no_prefix = lines;
    no_prefix[2] = lines[2].substr(std::string("trusted comment: ").size());
    // libsodium alone would read the byte 0xFF as "/"; it is not base64.
    std::string high_byte = signature;
    if (const auto slash = high_byte.find('/'); slash != std::string::npos) {
      high_byte[slash] = '\xff';
    } else {
      // A signature need not contain a "/", so the last character is overwritten instead; the text
      // still holds one byte outside base64.
      high_byte.back() = '\xff';
    }
    auto crlf = lines;
    for (auto& line : crlf) line += "\r";

    // The data column holds views, which is fine because flipped, longer and kPackage outlive the
    // table. The signature texts are owned strings, as many of them are built from temporaries.
    const std::vector<std::tuple<const char*, std::string_view, std::string, std::string_view>>
        cases = {
            {"one flipped byte", flipped, signature, kSignatureVerificationFailed},
            {"one byte more", longer, signature, kSignatureVerificationFailed},
            {"another key", kPackage, sign(mode, *s_other_key), kSignatureKeyMismatch},
            {"edited trusted comment", kPackage, encode_lines(tampered_comment),
             kSignatureVerificationFailed},
            {"global signature of another comment", kPackage, encode_lines(other_global),
             kSignatureVerificationFailed},
            {"unknown algorithm", kPackage, encode_lines(unknown_algorithm),
             kUnexpectedSignatureAlgorithm},
            {"not base64", kPackage, "not base64 at all!", kInvalidMinisignEncoding},
            {"empty", kPackage, "", kInvalidMinisignEncoding},
            {"a byte outside base64", kPackage, high_byte, kInvalidMinisignEncoding},
            {"base64 with a newline after it", kPackage, signature + "\n",
             kInvalidMinisignEncoding},
            {"the raw file instead of its base64", kPackage, base64_decode(signature),
             kInvalidMinisignEncoding},
            {"three lines", kPackage, encode_lines({lines[0], lines[1], lines[2]}),
             kInvalidMinisignEncoding},
            {"short signature line", kPackage, encode_lines(short_line), kInvalidMinisignEncoding},
            {"no trusted comment prefix", kPackage, encode_lines(no_prefix),
             kInvalidMinisignEncoding},
            {"signature line not base64", kPackage,
             encode_lines({lines[0], "%%%", lines[2], lines[3]}), kInvalidMinisignEncoding},
            {"global signature garbled", kPackage,
             encode_lines({lines[0], lines[1], lines[2], "AAAA"}), kInvalidMinisignEncoding},
            {"lines swapped", kPackage, encode_lines({lines[0], lines[3], lines[2], lines[1]}),
             kInvalidMinisignEncoding},
            {"the public key instead of a signature", kPackage, s_key->public_key_text(),
             kInvalidMinisignEncoding},
        };
    // ASSERT ends the test when a bad signature is accepted, because error() must not be read from
    // a result that succeeded. A wrong error is only recorded, so the remaining cases still run.
    for (const auto& [label, data, text, error] : cases) {
      const auto verified = verify_minisign(data, text, key);
      ASSERT_FALSE(verified) << label;
      EXPECT_EQ(verified.error(), error) << label;
    }
    // Windows line ends in the signature file are read like plain ones.
    EXPECT_TRUE(verify_minisign(kPackage, encode_lines(crlf), key));
  }
}

TEST_F(MinisignTest, TheKeyItselfIsChecked) {
  // Another key given this key's id: the id matches, the signature does not.
  auto impostor = public_key(*s_other_key);
  // Without the copied id the check would end in kSignatureKeyMismatch, as in the "another key"
  // case above, and the signature itself would not be put to the test.
  impostor.key_id = public_key(*s_key).key_id;
  const auto verified = verify_minisign(kPackage, sign(MinisignMode::prehashed), impostor);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), kSignatureVerificationFailed);
}

TEST_F(MinisignTest, PublicKeyTexts) {
  const std::string file = base64_decode(s_key->public_key_text());
  const std::string comment = file.substr(0, file.find('\n'));
  // The key line starts one past the comment's newline and runs to the next one. With a
  // 10-character comment it starts at 11, and a newline at 67 gives a length of 67 - 11 = 56.
  const std::string key_line =
      file.substr(comment.size() + 1, file.find('\n', comment.size() + 1) - comment.size() - 1);
  std::string other_algorithm = base64_decode(key_line);
  // One id byte changes while the length and encoding stay right, so the decoder gets as far as
  // the algorithm check.
  other_algorithm[1] = 'D';

  EXPECT_TRUE(decode_minisign_public_key(s_key->public_key_text()));
  // Windows line ends and, in the next check, a missing final newline are both accepted.
  EXPECT_TRUE(decode_minisign_public_key(base64_encode(comment + "\r\n" + key_line + "\r\n")));
  EXPECT_TRUE(decode_minisign_public_key(base64_encode(comment + "\n" + key_line)));
  // The rejected texts include the file without its outer base64, a key line without the comment
  // above it, and a key line short of its first four characters. Those four stand for three bytes,
  // so what is left is valid base64 of the wrong length.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"", kInvalidMinisignEncoding},
      {"RWSzoLAND/prPBOiZQFdE/7wZOdiBEbDZxUaAGeCOXR4kY18VbGKDL9U", kInvalidMinisignEncoding},
      {file, kInvalidMinisignEncoding},
      {base64_encode(key_line), kInvalidMinisignEncoding},
      {base64_encode(comment + "\n" + key_line.substr(4) + "\n"), kInvalidMinisignEncoding},
      {base64_encode(comment + "\n" + base64_encode(other_algorithm) + "\n"),
       kUnexpectedSignatureAlgorithm},
  };
  for (const auto& [text, error] : cases) {
    const auto key = decode_minisign_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error(), error) << text;
  }
}

// The lines the signature covers: the signature line, the trusted comment and the global
// signature, as a reader sees them (a trailing "\r" does not count).
std::vector<std::string> covered_lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Four lines are enough, the untrusted comment and the three covered ones; text after them is
  // not compared. The "<=" lets a file that ends in a newline yield one more, empty line.
  while (start <= file.size() && lines.size() < 4) {
    // A missing newline becomes the file's size, so start ends up past the end and the loop stops
    // after this line.
    const std::size_t end = std::min(file.find('\n', start), file.size());
    std::string line = file.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  // Drops the untrusted comment, which may change without making the signature invalid.
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// Random damage anywhere in the signature file: never a crash, and never a pass unless the lines
// the signature covers read the same (damage to the untrusted comment or to line ends is harmless).
TEST_F(MinisignTest, SurvivesRandomDamage) {
  const auto key = public_key(*s_key);
  const std::string original = base64_decode(sign(MinisignMode::prehashed));
  const auto covered = covered_lines(original);
  // The zero byte is appended separately because a string built from a literal ends at the first
  // zero.
  const std::string alphabet = std::string("ABCDEFabcdef0123456789+/=\n\r :\xff") + '\0';
  // The fixed seed gives the same sequence of random numbers in each run, although the key pair
  // and signature are new each time.
  std::mt19937 random(7);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    // Each round starts from the good file again, so damage does not pile up beyond three edits.
    std::string file = original;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % file.size();
      switch (random() % 3) {
        case 0:
          file.erase(at, 1);
          break;
        case 1:
          file.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        default:
          file[at] = alphabet[random() % alphabet.size()];
          break;
      }
      // Erasing can empty the file, and the next edit would then take a remainder by zero.
      if (file.empty()) file = "x";
    }
    // Encoding the damaged file again gets the damage past the outer base64 and into the line
    // parser and the signature checks.
    if (verify_minisign(kPackage, base64_encode(file), key)) {
      ++accepted;
      EXPECT_EQ(covered_lines(file), covered) << "damaged signature accepted";
    }
    // The damaged text as given, not re-encoded, must not crash either.
    (void)verify_minisign(kPackage, file, key);
    (void)decode_minisign_public_key(file);
  }
  // If every round had been accepted, the edits would not have damaged anything that matters and
  // the loop would prove nothing.
  EXPECT_LT(accepted, 20000);
}

}  // namespace
