#include "updates/endpoint_url.h"

#include <gtest/gtest.h>

namespace {

TEST(EndpointUrl, TellsAbsoluteUrlsFromEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::string> scheme;  // none: does not parse
  };
  const std::vector<Case> cases = {
      {"https://tolmarin.example/download/dezezaviv/latest.json", "https"},
      {"HTTPS://Tolmarin.Example:8443/x?y#z", "https"},
      {"  https://127.0.0.1:4443/latest.json\n", "https"},
      {"https://[::1]:4443/latest.json", "https"},
      {"https://user:pw@host/", "https"},
      {"https:host", "https"},
      {"https://h/{{target}}/{{arch}}?v={{current_version}}", "https"},
      {"http://tolmarin.example/latest.json", "http"},
      {"ftp://files.example/x", "ftp"},
      {"file:///etc/passwd", "file"},
      {"mailto:someone@example.com", "mailto"},
      {"localhost:8080", "localhost"},
      {"javascript:alert(1)", "javascript"},
      {"foo://host/path", "foo"},
      {"https://0x7f.1/", "https"},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/download/latest.json", std::nullopt},
      {"tolmarin.example/latest.json", std::nullopt},
      {"1https://host/", std::nullopt},
      {"https://", std::nullopt},
      {"https:///", std::nullopt},
      {"https://:443/", std::nullopt},
      {"https://user@/", std::nullopt},
      {"https://host:99999/", std::nullopt},
      {"https://host:12a/", std::nullopt},
      {"https://ho st/", std::nullopt},
      {"https://ho%20st/", std::nullopt},
      {"https://ho<st/", std::nullopt},
      {"https://[::1/", std::nullopt},
      {"https://[::1]x/", std::nullopt},
      {"https://[zz::1]/", std::nullopt},
      {"https://1.2.3.256/", std::nullopt},
      {"https://1.2.3.4.5/", std::nullopt},
      {"https://example.09/", std::nullopt},
      {"foo://ho st/", std::nullopt},
      {"file://host:80/", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = parse_absolute_url(c.text);
    EXPECT_EQ(url ? std::optional(url->scheme) : std::nullopt, c.scheme) << "'" << c.text << "'";
  }
}

TEST(EndpointUrl, DropsSurroundingBlanksAndInnerTabsAndNewlines) {
  const auto url = parse_absolute_url(" \thttps://exa\tmple.test/la\ntest.json\r\n ");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->text, "https://example.test/latest.json");
}

TEST(EndpointUrl, FillsPlaceholdersEncodedFormsFirst) {
  const UrlPlaceholders values{"0.3.3", "linux", "x86_64", "unknown"};
  EXPECT_EQ(fill_url_placeholders("https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
                                  "%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D?"
                                  "t={{target}}&a={{arch}}&v={{current_version}}&b={{bundle_type}}",
                                  values),
            "https://h/linux/x86_64/0.3.3/unknown?t=linux&a=x86_64&v=0.3.3&b=unknown");
  EXPECT_EQ(fill_url_placeholders("https://h/{{target}}{{target}}/{{other}}", values),
            "https://h/linuxlinux/{{other}}");
  // A lower-case escape is not the placeholder's encoded form.
  EXPECT_EQ(fill_url_placeholders("https://h/%7b%7btarget%7d%7d", values),
            "https://h/%7b%7btarget%7d%7d");
}

TEST(EndpointUrl, EncodesTheVersion) {
  EXPECT_EQ(percent_encode_version("0.3.3"), "0.3.3");
  EXPECT_EQ(percent_encode_version("1.0.0-rc.1+build.5"), "1.0.0-rc.1%2Bbuild.5");
  EXPECT_EQ(percent_encode_version("a b\x01\x7f\xc3\xa9"), "a b%01%7F%C3%A9");
  EXPECT_EQ(fill_url_placeholders("https://h/?v={{current_version}}",
                                  {"1.0.0+b", "windows", "x86_64", "nsis"}),
            "https://h/?v=1.0.0%2Bb");
}

}  // namespace
