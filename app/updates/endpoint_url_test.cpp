/*
 * Pins the placeholder filling and the version encoding with literal URLs and versions.
 */
#include "updates/endpoint_url.h"

#include <gtest/gtest.h>

namespace {

TEST(EndpointUrl, FillsPlaceholdersEncodedFormsFirst) {
  const UrlPlaceholders values{"0.3.3", "linux", "x86_64", "unknown"};
  EXPECT_EQ(fill_url_placeholders("https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
                                  "%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D?"
                                  "t={{target}}&a={{arch}}&v={{current_version}}&b={{bundle_type}}",
                                  values),
            "https://h/linux/x86_64/0.3.3/unknown?t=linux&a=x86_64&v=0.3.3&b=unknown");
  // Neighbouring placeholders are both filled, and an unknown name stays as written without an
  // error.
  EXPECT_EQ(fill_url_placeholders("https://h/{{target}}{{target}}/{{other}}", values),
            "https://h/linuxlinux/{{other}}");
  // A lower-case escape is not the form the serialisation writes.
  EXPECT_EQ(fill_url_placeholders("https://h/%7b%7btarget%7d%7d", values),
            "https://h/%7b%7btarget%7d%7d");
}

TEST(EndpointUrl, EncodesTheVersion) {
  EXPECT_EQ(percent_encode_version("0.3.3"), "0.3.3");
  EXPECT_EQ(percent_encode_version("1.0.0-rc.1+build.5"), "1.0.0-rc.1%2Bbuild.5");
  // The space stays, while the two bytes of the UTF-8 "é" are escaped one by one as %C3 and %A9.
  EXPECT_EQ(percent_encode_version("a b\x01\x7f\xc3\xa9"), "a b%01%7F%C3%A9");
  // Checks the two functions together: the "+" reaches the query as %2B, since a bare "+" there is
  // commonly read as a space.
  EXPECT_EQ(fill_url_placeholders("https://h/?v={{current_version}}",
                                  {"1.0.0+b", "windows", "x86_64", "nsis"}),
            "https://h/?v=1.0.0%2Bb");
}

}  // namespace
