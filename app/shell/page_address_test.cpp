/*
 * Checks the address rules against a table of accepted and refused addresses, then against the
 * files really embedded in the program. The second test ties the two together: an embedded file
 * must be reachable by its own name and have a known content type.
 */
#include "shell/page_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "embedded/page_assets.h"

namespace {

TEST(PageAddress, MapsTheOriginsAddressesToFileNamesAndNothingElse) {
  struct Case {
    const char* address;
    // Holds nullopt for an address that must be refused; the expected result of is_page_address is
    // derived from it.
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"https://app.localhost/index.html", "index.html"},
      {"https://app.localhost/", "index.html"},
      {"https://app.localhost", "index.html"},
      {"https://app.localhost?x=1", "index.html"},
      {"https://app.localhost/#top", "index.html"},
      {"https://app.localhost/main.js?v=2#x", "main.js"},
      {"https://app.localhost/styles.css#", "styles.css"},
      {"HTTPS://App.LocalHost/crest.png", "crest.png"},
      // Not the page's origin: another port, a longer host, a user part, another scheme.
      {"https://app.localhost:8443/index.html", std::nullopt},
      {"https://app.localhost.example/index.html", std::nullopt},
      {"https://app.localhostx/", std::nullopt},
      {"https://app.localhost@example.test/index.html", std::nullopt},
      {"http://app.localhost/index.html", std::nullopt},
      {"https://example.test/https://app.localhost/", std::nullopt},
      {"https://app.local", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_file_name(c.address), c.name) << c.address;
    EXPECT_EQ(is_page_address(c.address), c.name.has_value()) << c.address;
  }
}

TEST(PageAddress, EveryEmbeddedFileIsReachableWithItsTypeAndThePolicy) {
  // With no files the loop below would pass without checking anything.
  ASSERT_FALSE(page_assets().empty());
  for (const EmbeddedFile& file : page_assets()) {
    const std::string address = std::string(kPageOrigin) + std::string(file.name);
    EXPECT_EQ(page_file_name(address), std::string(file.name));
    // Embedding a file with a new extension fails here until page_content_type gets a branch for
    // it.
    EXPECT_NE(page_content_type(file.name), "application/octet-stream") << file.name;
  }
  EXPECT_EQ(page_file_name(kPageAddress), "index.html");
  // The exact comparison fixes the header order and the absence of a CRLF after the last line.
  EXPECT_EQ(page_answer_headers("main.js"),
            "Content-Type: text/javascript; charset=utf-8\r\n"
            "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:");
  EXPECT_EQ(page_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(page_content_type("crest.png"), "image/png");
  EXPECT_EQ(page_content_type("notes.txt"), "application/octet-stream");
}

}  // namespace
