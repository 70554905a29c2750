/*
 * Checks the rewriting of mimeapps.list as plain text, with no file touched, by comparing whole
 * results before and after.
 */
#include "shell/scheme_registration.h"

#include <gtest/gtest.h>

namespace {

TEST(DefaultHandler, SetsOurEntryAndKeepsEveryOtherLine) {
  const std::string mime = "x-scheme-handler/dadideviviradoroz";
  const std::string ours = "tolmarin-dezezaviv.desktop";
  // In order: an empty text gains the section; an entry missing from the section goes just before
  // the next header, hence after the blank line; an old handler is replaced where it stood; and a
  // text without the section gets it at the end, after its missing newline is supplied.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "[Default Applications]\nx-scheme-handler/dadideviviradoroz=tolmarin-dezezaviv.desktop;\n"},
      {"[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=gimp.desktop;\n",
       "[Default Applications]\ntext/html=firefox.desktop\n\n"
       "x-scheme-handler/dadideviviradoroz=tolmarin-dezezaviv.desktop;\n"
       "[Added Associations]\nimage/png=gimp.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/dadideviviradoroz=old.desktop;\ntext/html=a.desktop\n",
       "[Default Applications]\nx-scheme-handler/dadideviviradoroz=tolmarin-dezezaviv.desktop;\n"
       "text/html=a.desktop\n"},
      {"[Added Associations]\nimage/png=gimp.desktop;",
       "[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/dadideviviradoroz=tolmarin-dezezaviv.desktop;\n"},
  };
  for (const auto& [before, after] : cases) {
    EXPECT_EQ(with_default_handler(before, mime, ours), after) << before;
    // Registering again at the next start changes nothing.
    EXPECT_EQ(with_default_handler(after, mime, ours), after);
  }
}

}  // namespace
