/*
 * Pins the link rules with tables of inputs and expected results, run as plain calls without any
 * desktop. Table rows are checked with EXPECT_EQ and print their input on failure, so a bad row is
 * named and the rest still run. The two pairing tests split the work: one varies what surrounds a
 * fixed code, the other holds the host at "pair" and varies the query. The two argument tests use
 * similar lists, and their differing answers show that one rule parses while the other compares
 * bytes.
 */
#include "shell/link_rules.h"

#include <gtest/gtest.h>

namespace {

// Every row but the empty link carries code=ABC123, so a none there comes from the host, the path
// or a failed parse, not from a missing code.
TEST(PairingCodeFromLink, AcceptsTheHostPairOrThePathPairBetweenSlashes) {
  // The path is trimmed at its ends only: "//pair//" becomes "pair" and matches, while "/x/pair"
  // becomes "x/pair" and does not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      // The usual form.
      {"dadideviviradoroz://pair?code=ABC123", "ABC123"},
      {"dadideviviradoroz://pair/?code=ABC123", "ABC123"},
      // Host pair with another path: the host rule comes first.
      {"dadideviviradoroz://pair/settings/x?code=ABC123", "ABC123"},
      {"dadideviviradoroz://user@pair:99?code=ABC123", "ABC123"},
      // No host, or another host, and the path pair between slashes.
      {"dadideviviradoroz:pair?code=ABC123", "ABC123"},
      {"dadideviviradoroz:/pair?code=ABC123", "ABC123"},
      {"dadideviviradoroz:pair/?code=ABC123", "ABC123"},
      {"dadideviviradoroz:///pair/?code=ABC123", "ABC123"},
      {"dadideviviradoroz://site/pair?code=ABC123", "ABC123"},
      {"dadideviviradoroz://site/pair/?code=ABC123", "ABC123"},
      {"dadideviviradoroz://site//pair//?code=ABC123", "ABC123"},
      // The scheme is not examined.
      {"https://tolmarin.example/pair?code=ABC123", "ABC123"},
      // A longer host, other paths and extra segments are not pairing links.
      {"dadideviviradoroz://pairing?code=ABC123", std::nullopt},
      {"dadideviviradoroz://xpair?code=ABC123", std::nullopt},
      {"dadideviviradoroz://site/pairs?code=ABC123", std::nullopt},
      {"dadideviviradoroz://site/pair/extra?code=ABC123", std::nullopt},
      {"dadideviviradoroz://site/x/pair?code=ABC123", std::nullopt},
      {"dadideviviradoroz:pair/extra?code=ABC123", std::nullopt},
      {"dadideviviradoroz://site/?code=ABC123", std::nullopt},
      // Compared as parsed: an opaque host keeps its case and the path its escapes.
      {"dadideviviradoroz://PAIR?code=ABC123", std::nullopt},
      {"dadideviviradoroz://site/p%61ir?code=ABC123", std::nullopt},
      // Not a URL at all.
      {"", std::nullopt},
      {"pair?code=ABC123", std::nullopt},
      {"dadideviviradoroz://pa ir?code=ABC123", std::nullopt},
  };
  for (const auto& [link, code] : cases) EXPECT_EQ(pairing_code_from_link(link), code) << link;
}

TEST(PairingCodeFromLink, TakesTheFirstCodePairDecodedAndUntrimmed) {
  // The query is split into pairs before decoding, so %26 ends up as "&" inside the value instead
  // of starting a new pair. Names are compared after decoding: "c%6Fde" matches as "code", but
  // "code%20" becomes "code " and does not. Raw spaces in the third row survive parsing as escapes
  // and are decoded back.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"dadideviviradoroz://pair?code=a+b%2Bc%20d%26e", "a b+c d&e"},
      {"dadideviviradoroz://pair?code=%20ABC%09", " ABC\t"},
      {"dadideviviradoroz://pair?code= ABC &x", " ABC "},
      {"dadideviviradoroz://pair?code=caf%C3%A9", "caf\xC3\xA9"},
      {"dadideviviradoroz://pair?code=a=b", "a=b"},
      {"dadideviviradoroz://pair?code=FIRST&code=SECOND", "FIRST"},
      {"dadideviviradoroz://pair?x=1&&code=ABC&y", "ABC"},
      {"dadideviviradoroz://pair?Code=no&code%20=no&c%6Fde=yes", "yes"},
      {"dadideviviradoroz://pair?code=ABC#code=XYZ", "ABC"},
      // A pair named code without "=" is present, with an empty value.
      {"dadideviviradoroz://pair?code", ""},
      // No code pair at all.
      {"dadideviviradoroz://pair", std::nullopt},
      {"dadideviviradoroz://pair?", std::nullopt},
      {"dadideviviradoroz://pair?codes=ABC&Code=ABC&code+=ABC", std::nullopt},
      {"dadideviviradoroz://pair#code=ABC", std::nullopt},
  };
  // Comparing whole optionals keeps an empty code apart from none: "?code" must give "", and "?"
  // must give nullopt.
  for (const auto& [link, code] : cases) EXPECT_EQ(pairing_code_from_link(link), code) << link;
}

TEST(LinksFromOpenUrlPayload, GivesEveryUrlSerialisedOrNothingForABadPayload) {
  // The results are serialised, not copied: the space in the query becomes %20, the https scheme
  // and host are lowercased and gain the path "/". "sc:x" comes through too, as this rule does not
  // filter by scheme.
  EXPECT_EQ(links_from_open_url_payload(
                R"(["dadideviviradoroz://pair?code=a b", "HTTPS://Example.ORG", "sc:x"])"),
            (std::vector<std::string>{"dadideviviradoroz://pair?code=a%20b", "https://example.org/",
                                      "sc:x"}));
  // An empty array is a valid payload, so the result holds an empty list and is not none.
  EXPECT_EQ(links_from_open_url_payload("[]"), std::vector<std::string>{});
  // Several payloads put a good link before a 7, a null, a non-URL or trailing text; none is still
  // expected, so no partial list may escape.
  for (const char* payload : {"", "not json", "\"dadideviviradoroz://pair?code=1\"",
                              R"({"url": "dadideviviradoroz://pair?code=1"})",
                              R"(["dadideviviradoroz://pair?code=1", 7])",
                              R"(["dadideviviradoroz://pair?code=1", "not a url"])",
                              R"(["dadideviviradoroz://pair?code=1", null])",
                              R"(["dadideviviradoroz://pair?code=1"] trailing)"}) {
    EXPECT_EQ(links_from_open_url_payload(payload), std::nullopt) << payload;
  }
}

TEST(SchemeLinkFromArguments, TakesOnlyASingleArgumentOfTheProgramsScheme) {
  using Args = std::vector<std::string>;
  const std::string link = "dadideviviradoroz://pair?code=ABC";
  // The count includes the program path: a lone link is taken for that path and gives none, and a
  // link after "--minimized" makes three entries and gives none as well. The scheme must match
  // whole, so the one with an extra "z" fails although it parses.
  const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
      {{"/usr/bin/prog", link}, link},
      {{"/usr/bin/prog", "dadideviviradoroz:pair?code=1"}, "dadideviviradoroz:pair?code=1"},
      // The scheme is compared as parsed, so its case does not matter here.
      {{"/usr/bin/prog", "DadideviViradoroz://pair?code=1"}, "dadideviviradoroz://pair?code=1"},
      {{"/usr/bin/prog", "dadideviviradoroz://pair?code=a b"},
       "dadideviviradoroz://pair?code=a%20b"},
      {{}, std::nullopt},
      {{"/usr/bin/prog"}, std::nullopt},
      {{"/usr/bin/prog", "--minimized"}, std::nullopt},
      {{"/usr/bin/prog", "https://tolmarin.example/pair?code=1"}, std::nullopt},
      {{"/usr/bin/prog", "dadideviviradorozz://pair?code=1"}, std::nullopt},
      {{"/usr/bin/prog", link, link}, std::nullopt},
      {{"/usr/bin/prog", "--minimized", link}, std::nullopt},
      {{link}, std::nullopt},
  };
  for (const auto& [args, expected] : cases) {
    // A vector of strings has no stream operator, so PrintToString renders the arguments for the
    // failure message.
    EXPECT_EQ(scheme_link_from_arguments(args), expected) << testing::PrintToString(args);
  }
}

TEST(FirstSchemePrefixedArgument, ScansFromTheProgramPathForTheExactPrefix) {
  using Args = std::vector<std::string>;
  const std::string first = "dadideviviradoroz://pair?code=FIRST";
  const std::string second = "dadideviviradoroz://pair?code=SECOND";
  // Position decides, not the variable's name: with second ahead of first in the list, second is
  // returned. The "not a url" row comes back untouched because a match is never parsed. Forms
  // without "//" are refused here, though the parsing rule above accepts "dadideviviradoroz:pair".
  const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
      {{"/usr/bin/prog", first}, first},
      {{"/usr/bin/prog", first, second}, first},
      {{"/usr/bin/prog", "--minimized", "x", second, first}, second},
      {{first, second}, first},  // the program path is scanned too
      {{"/usr/bin/prog", "dadideviviradoroz://not a url"}, "dadideviviradoroz://not a url"},
      {{}, std::nullopt},
      {{"/usr/bin/prog"}, std::nullopt},
      {{"/usr/bin/prog", "--minimized"}, std::nullopt},
      {{"/usr/bin/prog", "DADIDEVIVIRADOROZ://pair?code=1"}, std::nullopt},
      {{"/usr/bin/prog", "dadideviviradoroz:pair?code=1"}, std::nullopt},
      {{"/usr/bin/prog", "dadideviviradoroz:/pair?code=1"}, std::nullopt},
      {{"/usr/bin/prog", " dadideviviradoroz://pair?code=1"}, std::nullopt},
      {{"/usr/bin/prog", "--link=dadideviviradoroz://pair?code=1"}, std::nullopt},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(first_scheme_prefixed_argument(args), expected) << testing::PrintToString(args);
  }
}

}  // namespace
