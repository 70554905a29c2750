#include "game/wine_registry.h"

#include <gtest/gtest.h>

namespace {

// Written the way Wine writes system.reg, with the escapes it uses.
constexpr std::string_view kSystemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Blizzard Entertainment\\Battle.net\\Launch Options\\WoW] 1700000000
#time=1da1b2c3d4e5f60
"InstallPath"="C:\\Wrong\\Key"

[Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft] 1700000000
#time=1da1b2c3d4e5f60
@="default"
"GamePath"="C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe"
"InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"
"Locale"=dword:00000001

[Software\\Blizzard Entertainment\\World of Warcraft] 1700000001
"installpath"=str(2):"D:\\Jos\x00e9e's \"Games\"\\Caf\xe9\\\xd83d\xde00\\wow"

[SOFTWARE\\Example\\Multi] 1700000002
"InstallPath"=str(7):"C:\\one\0D:\\two\0"
"Hex"=hex(2):43,00,3a,00,5c,00,e9,00,\
  00,00
"HexMulti"=hex(7):61,00,00,00,62,00,00,00,00,00
"Binary"=hex:43,00,3a,00
"Odd"=hex(1):41,00,42
"Bad"=hex(1):4x,00
"Octal"="tab\11end\0"
"Letters"="\a\b\t\n\v\f\r\e\q\x"

[Software\\Example\\Twice] 1
"InstallPath"="first"

[Software\\Example\\Twice] 2
"InstallPath"="second"

[Software\\Example\\Unterminated] 1
"InstallPath"="no closing quote
)";

struct ValueCase {
  const char* key;
  const char* value;
  std::optional<std::string> expected;
};

TEST(WineRegistryString, ReadsWinesEscapesAndStringKinds) {
  const std::vector<ValueCase> cases = {
      {R"(SOFTWARE\WOW6432Node\Blizzard Entertainment\World of Warcraft)", "InstallPath",
       R"(C:\Program Files (x86)\World of Warcraft\_retail_\)"},
      {R"(software\wow6432node\blizzard entertainment\world of warcraft)", "INSTALLPATH",
       R"(C:\Program Files (x86)\World of Warcraft\_retail_\)"},
      {R"(SOFTWARE\WOW6432Node\Blizzard Entertainment\World of Warcraft)", "Locale", std::nullopt},
      {R"(SOFTWARE\WOW6432Node\Blizzard Entertainment\World of Warcraft)", "Missing", std::nullopt},
      // Four hex digits at most, so the "e" after \x00e9 is a letter; a surrogate pair is one
      // character; expandable strings are taken literally.
      {R"(SOFTWARE\Blizzard Entertainment\World of Warcraft)", "InstallPath",
       "D:\\Jos\xC3\xA9"
       "e's \"Games\"\\Caf\xC3\xA9\\\xF0\x9F\x98\x80\\wow"},
      {R"(SOFTWARE\Example\Multi)", "InstallPath", "C:\\one\nD:\\two"},
      {R"(SOFTWARE\Example\Multi)", "Hex", "C:\\\xC3\xA9"},
      {R"(SOFTWARE\Example\Multi)", "HexMulti", "a\nb"},
      {R"(SOFTWARE\Example\Multi)", "Binary", std::nullopt},
      {R"(SOFTWARE\Example\Multi)", "Odd", "A"},  // an odd last byte is dropped
      {R"(SOFTWARE\Example\Multi)", "Bad", std::nullopt},
      {R"(SOFTWARE\Example\Multi)", "Octal", "tab\tend"},
      {R"(SOFTWARE\Example\Multi)", "Letters", "\a\b\t\n\v\f\r\x1bqx"},
      {R"(SOFTWARE\Example\Twice)", "InstallPath", "second"},
      {R"(SOFTWARE\Example\Unterminated)", "InstallPath", std::nullopt},
      {R"(SOFTWARE\Example)", "InstallPath", std::nullopt},
      {R"(SOFTWARE\Blizzard Entertainment\Battle.net)", "InstallPath", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wine_registry_string(kSystemReg, c.key, c.value), c.expected)
        << c.key << " " << c.value;
  }
}

TEST(WineRegistryString, WindowsLineEndsAndEscapedBracketsInKeyNames) {
  const std::string text =
      "WINE REGISTRY Version 2\r\n"
      "[Software\\\\A\\]B] 1\r\n"
      "\"InstallPath\"=\"x\"\r\n";
  EXPECT_EQ(wine_registry_string(text, R"(Software\A]B)", "InstallPath"), "x");
  EXPECT_EQ(wine_registry_string("", "Software", "InstallPath"), std::nullopt);
  EXPECT_EQ(wine_registry_string("garbage\n[\n\"", "Software", "InstallPath"), std::nullopt);
}

// Each direct subkey once, in the form first met; deeper keys count for the child they are in.
TEST(WineRegistrySubkeys, DirectChildrenOfAKeyOnce) {
  const std::string text =
      "WINE REGISTRY Version 2\n\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall] 1\n\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Wine Mono] 1\n"
      "\"DisplayName\"=\"Wine Mono\"\n\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\World of Warcraft\\\\Extra] 1\n\n"
      "[SOFTWARE\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\WORLD OF WARCRAFT] 1\n\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstallers\\\\Not a child] 1\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Caf\\xe9] 1\n";
  EXPECT_EQ(wine_registry_subkeys(text, R"(Software\Microsoft\Windows\CurrentVersion\Uninstall)"),
            (std::vector<std::string>{"Wine Mono", "World of Warcraft", "Caf\xC3\xA9"}));
  EXPECT_TRUE(wine_registry_subkeys(text, R"(Software\Nothing)").empty());
  EXPECT_TRUE(wine_registry_subkeys("", R"(Software)").empty());
}

}  // namespace
