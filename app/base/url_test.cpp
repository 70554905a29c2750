#include "base/url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "base/file_io.h"
#include "base/form_urlencoded.h"
#include "base/json.h"
#include "base/percent_encoding.h"

namespace {

Json load_wpt_cases() {
  const auto text = read_whole_file(std::filesystem::path(TD_TEST_DATA_DIR) / "urltestdata.json");
  if (!text) return nullptr;
  return parse_json_or_null(*text);
}

std::expected<Url, UrlError> parse_against(const std::string& input, const Json& base) {
  if (base.is_null()) return Url::parse(input);
  const auto base_url = Url::parse(base.get<std::string>());
  if (!base_url) return std::unexpected(base_url.error());
  return Url::parse(input, *base_url);
}

// The test's own, independent view of which inputs could need IDNA: after percent-decoding, the
// input holds a byte outside ASCII or "xn--" in any case. The parser may refuse only such inputs
// as unsupported; anything else it refuses that way is a fault.
bool could_need_idna(const std::string& input) {
  std::string decoded = percent_decode(input);
  for (char& c : decoded) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return decoded.find("xn--") != std::string::npos;
}

// Every difference between the parse result and what the case expects, as readable lines.
std::vector<std::string> mismatches(const Json& expected, const std::expected<Url, UrlError>& url) {
  std::vector<std::string> out;
  if (expected.value("failure", false)) {
    if (url) out.push_back("expected failure, got " + url->href());
    return out;
  }
  if (!url) {
    out.push_back("expected " + expected["href"].get<std::string>() + ", got failure");
    return out;
  }
  const auto check = [&](const char* key, const std::string& actual) {
    if (expected.contains(key) && expected[key].get<std::string>() != actual) {
      out.push_back(std::string(key) + ": expected \"" + expected[key].get<std::string>() +
                    "\", got \"" + actual + "\"");
    }
  };
  check("href", url->href());
  check("protocol", url->protocol());
  check("username", url->username());
  check("password", url->password());
  check("host", url->host());
  check("hostname", url->hostname());
  check("port", url->port());
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  check("origin", url->origin());
  check("searchParams",
        serialize_form_urlencoded(parse_form_urlencoded(url->query().value_or(""))));
  // A serialised URL reads back as itself.
  const auto again = Url::parse(url->href());
  if (!again || again->href() != url->href()) out.push_back("href does not parse back to itself");
  return out;
}

TEST(UrlWpt, EveryCaseOfTheWebPlatformTestsDataPassesOrNeedsIdna) {
  const Json cases = load_wpt_cases();
  ASSERT_TRUE(cases.is_array()) << "cannot read " << TD_TEST_DATA_DIR << "/urltestdata.json";
  int total = 0;
  int passed = 0;
  int skipped = 0;
  for (const Json& entry : cases) {
    if (entry.is_string()) continue;  // A comment line of the data.
    ++total;
    const std::string input = entry["input"];
    const auto url = parse_against(input, entry["base"]);
    const std::string label = "input \"" + input + "\" base " +
                              entry["base"].dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!url && url.error() == UrlError::unsupported_domain) {
      ++skipped;
      EXPECT_TRUE(could_need_idna(input)) << label << ": refused as needing IDNA";
      continue;
    }
    const auto differences = mismatches(entry, url);
    if (differences.empty()) {
      ++passed;
    } else {
      std::string text;
      for (const auto& line : differences) text += "\n  " + line;
      ADD_FAILURE() << label << text;
    }
  }
  std::printf("WPT urltestdata: %d passed / %d skipped / %d total\n", passed, skipped, total);
  RecordProperty("passed", passed);
  RecordProperty("skipped", skipped);
  RecordProperty("total", total);
  EXPECT_EQ(total, 866);
  EXPECT_EQ(passed + skipped, total);
}

TEST(Url, RecordKeepsNullApartFromEmpty) {
  const auto with_empty = Url::parse("sc://?#");
  ASSERT_TRUE(with_empty);
  EXPECT_EQ(with_empty->host_record(), std::optional<std::string>(""));
  EXPECT_EQ(with_empty->query(), std::optional<std::string>(""));
  EXPECT_EQ(with_empty->fragment(), std::optional<std::string>(""));
  EXPECT_EQ(with_empty->search(), "");
  EXPECT_EQ(with_empty->href(), "sc://?#");

  const auto without = Url::parse("sc:/x");
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->host_record());
  EXPECT_FALSE(without->query());
  EXPECT_FALSE(without->fragment());
  EXPECT_FALSE(without->has_opaque_path());
  EXPECT_TRUE(Url::parse("sc:x")->has_opaque_path());
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacters) {
  const auto url = Url::parse("sc:a\xFF?b\xC3#c\xE2\x82");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "sc:a%EF%BF%BD?b%EF%BF%BD#c%EF%BF%BD");
  // In a special URL's host, bytes that are not UTF-8 are code points outside ASCII too.
  EXPECT_EQ(Url::parse("http://a\xFF.example/").error(), UrlError::unsupported_domain);
  EXPECT_EQ(Url::parse("http://a%FF.example/").error(), UrlError::unsupported_domain);
}

TEST(Url, OnlyDomainsThatNeedIdnaAreRefusedAsUnsupported) {
  const std::vector<std::pair<std::string, std::optional<UrlError>>> cases = {
      {"http://\xC3\xA9xample.org/", UrlError::unsupported_domain},
      {"http://%C3%A9xample.org/", UrlError::unsupported_domain},
      {"http://XN--abc.org/", UrlError::unsupported_domain},
      {"http://a.xn--/", UrlError::unsupported_domain},
      // A forbidden code point fails whatever IDNA would make of the labels.
      {"http://xn--abc%3C.org/", UrlError::invalid},
      // "xn--" inside a label, a non-special URL's opaque host and an IPv6 address need no IDNA.
      {"http://axn--b.org/", std::nullopt},
      {"sc://\xC3\xA9xample.org/", std::nullopt},
      {"sc://xn--abc/", std::nullopt},
      {"http://[::1]/", std::nullopt},
  };
  for (const auto& [input, error] : cases) {
    const auto url = Url::parse(input);
    if (error) {
      EXPECT_FALSE(url) << input;
      if (!url) {
        EXPECT_EQ(url.error(), *error) << input;
      }
    } else {
      EXPECT_TRUE(url) << input;
    }
  }
}

TEST(Url, ALongRunOfDigitsInAHostNeitherOverflowsNorPasses) {
  EXPECT_EQ(Url::parse("http://" + std::string(200, '9') + "/").error(), UrlError::invalid);
  EXPECT_EQ(Url::parse("http://0x" + std::string(200, 'f') + "/").error(), UrlError::invalid);
  EXPECT_EQ(Url::parse("http://1." + std::string(30, '0') + "1/")->hostname(), "1.0.0.1");
  EXPECT_EQ(Url::parse("http://h:" + std::string(40, '0') + "8080/")->port(), "8080");
  EXPECT_EQ(Url::parse("http://h:" + std::string(40, '9') + "/").error(), UrlError::invalid);
}

// Malformed input, made by mutating every WPT input many times, must never crash or trip a
// sanitiser, and whatever parses must serialise to a URL that parses back to itself.
TEST(Url, MutatedInputsParseSafelyAndRoundTrip) {
  const Json cases = load_wpt_cases();
  ASSERT_TRUE(cases.is_array());
  std::vector<std::string> seeds;
  for (const Json& entry : cases) {
    if (entry.is_object()) seeds.push_back(entry["input"]);
  }
  const std::vector<Url> bases = {*Url::parse("http://user:pw@example.org:81/a/b?q#f"),
                                  *Url::parse("file:///C:/dir/file"),
                                  *Url::parse("sc://host/path/x"), *Url::parse("sc:opaque?q")};
  static constexpr std::string_view kInteresting = "/\\:@[]%.?#0x19Ff~ \t|+=&";
  std::mt19937 random(20240611);
  int parsed = 0;
  for (int round = 0; round < 20; ++round) {
    for (std::string input : seeds) {
      const int edits = 1 + int(random() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        const char byte = (random() % 3 == 0) ? char(random() % 256)
                                              : kInteresting[random() % kInteresting.size()];
        switch (random() % 3) {
          case 0:
            input.insert(at, 1, byte);
            break;
          case 1:
            if (at < input.size()) input.erase(at, 1);
            break;
          default:
            if (at < input.size()) input[at] = byte;
            break;
        }
      }
      for (const auto& url :
           {Url::parse(input), Url::parse(input, bases[random() % bases.size()])}) {
        if (!url) continue;
        ++parsed;
        const auto again = Url::parse(url->href());
        ASSERT_TRUE(again) << "input \"" << input << "\" gave \"" << url->href() << "\"";
        EXPECT_EQ(again->href(), url->href()) << "input \"" << input << "\"";
      }
    }
  }
  EXPECT_GT(parsed, 1000);
}

}  // namespace
