/*
 * Runs parse_manifest and pick_package over tables of JSON bodies, then over a valid document
 * damaged at random. The `pick` helper folds both calls into one string, so successes and failures
 * fit the same table. The malformed-document table compares whole error texts, so rewording a
 * message in the parser, or reordering its checks, breaks rows here. Text that is not JSON is
 * checked by prefix alone.
 */
#include "updates/manifest.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Listed by preference: the key with the installer kind comes before the plain one.
const std::vector<std::string> kWindowsKeys = {"windows-x86_64-nsis", "windows-x86_64"};
const std::vector<std::string> kLinuxKeys = {"linux-x86_64"};

// Gives "version url signature" on success, or "error: " and the message from whichever of the two
// steps failed.
std::string pick(std::string_view body, const std::vector<std::string>& keys) {
  const auto manifest = parse_manifest(body);
  if (!manifest) return "error: " + manifest.error();
  const auto package = pick_package(*manifest, keys);
  if (!package) return "error: " + package.error();
  // The version is written from its parsed form, so "vv1.2.3-rc.1" in a body shows up here as
  // "1.2.3-rc.1".
  return manifest->version.text() + " " + package->url + " " + package->signature;
}

TEST(Manifest, ReadsBothFormsAndPicksThePackage) {
  struct Case {
    const char* label;
    std::string body;
    std::vector<std::string> keys;
    std::string expected;
  };
  // The first row lists the plain key ahead of the nsis one in the document and still expects
  // nsis, which proves that the order of `keys` decides. The row with both a top-level URL and
  // platforms expects the platform's package. The empty-platforms row expects the list of tried
  // keys, not a complaint about a missing `url`.
  const std::vector<Case> cases = {
      {"static form, the installer kind first",
       R"({"version":"0.3.4","platforms":{"windows-x86_64":{"url":"https://h/plain","signature":"B"},)"
       R"("windows-x86_64-nsis":{"url":"https://h/nsis","signature":"A"}}})",
       kWindowsKeys, "0.3.4 https://h/nsis A"},
      {"static form, falling back to target-arch",
       R"({"version":"0.3.4","platforms":{"windows-x86_64":{"url":"https://h/plain","signature":"B"}}})",
       kWindowsKeys, "0.3.4 https://h/plain B"},
      {"linux key",
       R"({"version":"0.3.4","platforms":{"linux-x86_64":{"url":"https://h/linux","signature":"L"},)"
       R"("windows-x86_64":{"url":"https://h/win","signature":"W"}}})",
       kLinuxKeys, "0.3.4 https://h/linux L"},
      {"dynamic form", R"({"version":"0.3.4","url":"https://h/pkg","signature":"S"})", kLinuxKeys,
       "0.3.4 https://h/pkg S"},
      {"name instead of version, leading v's dropped",
       R"({"name":"vv1.2.3-rc.1","url":"https://h/pkg","signature":"S"})", kLinuxKeys,
       "1.2.3-rc.1 https://h/pkg S"},
      {"optional members, null, and unknown members",
       R"({"version":"0.3.4","notes":"Fixes","pub_date":"2024-05-01T12:00:00Z","extra":[1],)"
       R"("platforms":null,"url":"https://h/pkg","signature":"S"})",
       kLinuxKeys, "0.3.4 https://h/pkg S"},
      {"platforms wins over url when both are present",
       R"({"version":"0.3.4","url":"https://h/top","signature":"T",)"
       R"("platforms":{"linux-x86_64":{"url":"https://h/linux","signature":"L"}}})",
       kLinuxKeys, "0.3.4 https://h/linux L"},
      {"only another system's key",
       R"({"version":"0.3.4","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"M"}}})",
       kWindowsKeys,
       "error: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
       "found in the response `platforms` object"},
      {"empty platforms", R"({"version":"0.3.4","platforms":{}})", kLinuxKeys,
       "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
  };
  for (const auto& c : cases) {
    // The label tells which row failed, as all rows share this one line.
    EXPECT_EQ(pick(c.body, c.keys), c.expected) << c.label;
  }
}

TEST(Manifest, MalformedDocumentsGiveClearErrors) {
  // Each row pairs a body with its full error text. Several rows fix an order or a limit: with
  // both `url` and `signature` missing, `url` is the one named; a capital "V" is not stripped as
  // "v" is; "v" alone leaves an empty version; and a broken "other" entry rejects the document
  // although the linux-x86_64 entry is complete.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"version":"0.3.4","pub_date":"2024-13-01T00:00:00Z","url":"https://h/p","signature":"S"})",
       "invalid value for `pub_date`: the 'month' component could not be parsed"},
      {R"({"version":"0.3.4","pub_date":"yesterday","url":"https://h/p","signature":"S"})",
       "invalid value for `pub_date`: the 'year' component could not be parsed"},
      {R"({"version":"0.3.4","signature":"S"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.3.4","url":"https://h/p"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"0.3.4"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.3.4","url":null,"signature":"S"})",
       "the `url` field was not set on the updater response"},
      {R"({"url":"https://h/p","signature":"S"})", "missing field `version`"},
      {R"({"version":"0.3.4","name":"0.3.4","url":"https://h/p","signature":"S"})",
       "duplicate field `version` (also given as `name`)"},
      {R"({"version":"0.3","url":"https://h/p","signature":"S"})",
       "invalid value for `version`: unexpected end of input after minor version number"},
      {R"({"version":"V0.3.4","url":"https://h/p","signature":"S"})",
       "invalid value for `version`: unexpected character 'V' while parsing major version number"},
      {R"({"version":"v","url":"https://h/p","signature":"S"})",
       "invalid value for `version`: empty string, expected a semantic version"},
      {R"({"version":3,"url":"https://h/p","signature":"S"})",
       "invalid type for `version`: a number, expected a string"},
      {R"({"version":"0.3.4","notes":["a"],"url":"https://h/p","signature":"S"})",
       "invalid type for `notes`: an array, expected a string"},
      {R"({"version":"0.3.4","url":"not a url","signature":"S"})",
       "invalid value for `url`: not a valid URL"},
      {R"({"version":"0.3.4","url":42,"signature":"S"})",
       "invalid type for `url`: a number, expected a string holding a URL"},
      {R"({"version":"0.3.4","url":"https://h/p","signature":true})",
       "invalid type for `signature`: a boolean, expected a string"},
      {R"({"version":"0.3.4","platforms":[]})",
       "invalid type for `platforms`: an array, expected an object"},
      {R"({"version":"0.3.4","platforms":{"linux-x86_64":"https://h/p"}})",
       "invalid type for `platforms.linux-x86_64`: a string, expected an object with `url` and "
       "`signature`"},
      {R"({"version":"0.3.4","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
       "missing field `signature` in `platforms.linux-x86_64`"},
      {R"({"version":"0.3.4","platforms":{"other":{"signature":"S"},"linux-x86_64":{"url":"https://h/p","signature":"S"}}})",
       "missing field `url` in `platforms.other`"},
      {R"(["0.3.4"])", "invalid type for `release JSON`: an array, expected an object"},
      {R"(null)", "invalid type for `release JSON`: null, expected an object"},
  };
  for (const auto& [body, error] : cases) {
    const auto manifest = parse_manifest(body);
    // Has to be an ASSERT: calling error() on a result that holds a manifest is undefined, so the
    // test must stop here.
    ASSERT_FALSE(manifest) << body;
    EXPECT_EQ(manifest.error(), error) << body;
  }
}

TEST(Manifest, TextThatIsNotJsonIsRejected) {
  // In order: empty text, HTML, a trailing comma, a repeated key, a byte that is not valid UTF-8,
  // and a byte order mark before the object. Lenient JSON readers accept some of these.
  for (std::string body :
       {std::string(""), std::string("<html>"), std::string(R"({"version":"0.3.4",})"),
        std::string(R"({"version":"0.3.4","version":"0.3.5"})"),
        std::string("{\"version\":\"0.3.\xff\"}"),
        std::string("\xef\xbb\xbf{\"version\":\"0.3.4\"}")}) {
    const auto manifest = parse_manifest(body);
    ASSERT_FALSE(manifest) << body;
    // The rest of the message is the JSON parser's own wording, so it is left unchecked.
    EXPECT_TRUE(manifest.error().starts_with("the release JSON is not valid JSON: "))
        << manifest.error();
  }
}

// Random damage to a valid document: every outcome is a manifest or an error text, never a crash
// (the sanitizer builds run this too).
TEST(Manifest, SurvivesRandomDamage) {
  // Uses many features at once: a leading "v", pre-release and build parts, a fractional second
  // with an offset, and both package forms. With both forms present, damage to the word
  // "platforms" can turn it into an unknown member and send the parser down the dynamic path.
  const std::string valid =
      R"({"version":"v0.3.4-rc.1+b","notes":"n","pub_date":"2024-05-01T12:00:00.5+02:00",)"
      R"("platforms":{"linux-x86_64":{"url":"https://h/p?x=1","signature":"U0lH"}},)"
      R"("url":"https://h/d","signature":"S"})";
  const std::string alphabet = "{}[]\":,.-+v0123456789eE \\u\x00\xff\xc3\x80trufalsn";
  // A fixed seed makes a failure repeatable. The standard defines this generator's output exactly,
  // and plain remainders are used instead of library distributions, whose results differ between
  // implementations.
  std::mt19937 random(20240501);
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string body = valid;
    // One to four edits, few enough that some rounds still leave a readable document.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The extra 1 lets an insertion land after the last byte and keeps the divisor above zero if
      // the body is ever emptied. The erase and overwrite cases must then skip `at == size()`.
      const std::size_t at = random() % (body.size() + 1);
      switch (random() % 3) {
        case 0:
          // Removes one to three bytes; erase stops at the end of the string when fewer remain.
          if (at < body.size()) body.erase(at, 1 + random() % 3);
          break;
        case 1:
          body.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        default:
          if (at < body.size()) body[at] = alphabet[random() % alphabet.size()];
          break;
      }
    }
    const auto manifest = parse_manifest(body);
    // A manifest that parses is also passed to pick_package, whose result is dropped: an error is
    // fine there, as the damage may have hit the platform key.
    if (manifest) {
      ++parsed;
      (void)pick_package(*manifest, kLinuxKeys);
    } else {
      // A failure must still carry a text.
      EXPECT_FALSE(manifest.error().empty());
    }
  }
  // Some damage leaves a valid document (a changed digit, say): the loop exercised both paths.
  EXPECT_GT(parsed, 0);
}

}  // namespace
