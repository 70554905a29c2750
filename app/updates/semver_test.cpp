/*
 * Tests parsing, error texts and ordering of semantic versions. Valid texts go through
 * parse_semver and back through text(), malformed ones have to give an exact message, and an
 * ascending list checks compare_semver on all pairs.
 */
#include "updates/semver.h"

#include <gtest/gtest.h>

namespace {

// Includes forms that are easy to refuse by mistake: identifiers made of hyphens, leading zeros in
// build metadata and the largest 64-bit number.
TEST(SemVer, ParsesValidVersions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.3.3", "0.3.3"},
      {"10.20.30", "10.20.30"},
      {"1.0.0-alpha", "1.0.0-alpha"},
      {"1.0.0-alpha.1", "1.0.0-alpha.1"},
      {"1.0.0-0.3.7", "1.0.0-0.3.7"},
      {"1.0.0-x-y-z.--", "1.0.0-x-y-z.--"},
      {"1.0.0+20130313144700", "1.0.0+20130313144700"},
      {"1.0.0-beta+exp.sha.5114f85", "1.0.0-beta+exp.sha.5114f85"},
      {"1.0.0+001", "1.0.0+001"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& [text, canonical] : cases) {
    const auto version = parse_semver(text);
    // Stops before the version is read, since a failed result holds none.
    ASSERT_TRUE(version) << text << ": " << version.error();
    EXPECT_EQ(version->text(), canonical);
  }
}

// The messages fix which part is blamed and how the offending character is shown: a space is
// quoted, while a newline and a non-ASCII byte appear in hex. The number that is too large is one
// above the largest valid one in the test before.
TEST(SemVer, RejectsMalformedVersionsWithAReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty string, expected a semantic version"},
      {"1", "unexpected end of input after major version number"},
      {"1.2", "unexpected end of input after minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' in pre-release identifier"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"1.2.3\n", "unexpected byte 0x0A after patch version number"},
      {"18446744073709551616.0.0", "value of major version number is too large"},
      {"1.2.3-\xc3\xa9", "unexpected byte 0xC3 in pre-release identifier"},
  };
  for (const auto& [text, error] : cases) {
    const auto version = parse_semver(text);
    ASSERT_FALSE(version) << text;
    EXPECT_EQ(version.error(), error) << text;
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version is lower than the next, as in the Semantic Versioning specification.
  const std::vector<std::string> ascending = {
      "0.3.2",         "0.3.3-rc.1",    "0.3.3",          "0.3.4-alpha",
      "0.3.4-alpha.1", "0.3.4-alpha.2", "0.3.4-alpha.10", "0.3.4-alpha.beta",
      "0.3.4-beta",    "0.3.4-beta.2",  "0.3.4-beta.11",  "0.3.4-rc.1",
      "0.3.4",         "0.3.10",        "0.10.0",         "1.0.0",
      "2.0.0",         "10.0.0"};
  // Compares the 18 versions in both directions and with themselves. The list is strictly
  // ascending, so the order of two indexes is the expected order of their versions: i = 0 and j =
  // 2 require "0.3.2" to be less than "0.3.3".
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = parse_semver(ascending[i]);
      const auto b = parse_semver(ascending[j]);
      // Both results are dereferenced next, so a typing error in the list has to end the test
      // here.
      ASSERT_TRUE(a && b);
      EXPECT_EQ(compare_semver(*a, *b), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

// Equal is expected although the two texts differ, so a build suffix alone makes a version neither
// newer nor older.
TEST(SemVer, BuildMetadataDoesNotCount) {
  const auto plain = parse_semver("0.3.3");
  const auto built = parse_semver("0.3.3+linux.2");
  ASSERT_TRUE(plain && built);
  EXPECT_EQ(compare_semver(*plain, *built), std::strong_ordering::equal);
}

}  // namespace
