#include "game/recorded_installs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A registry held in a map: "HIVE\key" to its values, and each key's subkeys in order.
struct FakeRegistry {
  std::map<std::string, std::map<std::string, std::string>> values;
  std::map<std::string, std::vector<std::string>> subkeys;

  static std::string name(RegistryHive hive, std::string_view key) {
    return (hive == RegistryHive::local_machine ? "HKLM\\" : "HKCU\\") + std::string(key);
  }

  RegistryReader reader() const {
    return {[this](RegistryHive hive, std::string_view key, std::string_view value) {
              const auto at = values.find(name(hive, key));
              if (at == values.end()) return std::optional<std::string>();
              const auto found = at->second.find(std::string(value));
              return found == at->second.end() ? std::nullopt : std::optional(found->second);
            },
            [this](RegistryHive hive, std::string_view key) {
              const auto at = subkeys.find(name(hive, key));
              return at == subkeys.end() ? std::vector<std::string>() : at->second;
            }};
  }
};

TEST(RecordedInstalls, TheGamesOwnKeysThenItsUninstallEntries) {
  const std::string machine_entries =
      R"(HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)";
  const std::string user_entries = R"(HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)";
  FakeRegistry registry;
  registry.values[R"(HKLM\SOFTWARE\Blizzard Entertainment\World of Warcraft)"] = {
      {"InstallPath", R"(C:\Program Files (x86)\World of Warcraft\_retail_\)"}};
  registry.subkeys[machine_entries] = {
      "Battle.net", "World of Warcraft", "Wine Mono Runtime", "World of Warcraft Classic",
      "Broken",     "No folder"};
  registry.values[machine_entries + R"(\Battle.net)"] = {
      {"DisplayName", "Battle.net"}, {"InstallLocation", R"(C:\Program Files (x86)\Battle.net)"}};
  registry.values[machine_entries + R"(\World of Warcraft)"] = {
      {"DisplayName", "World of Warcraft"},
      {"InstallLocation", R"(C:\Program Files (x86)\World of Warcraft)"}};
  registry.values[machine_entries + R"(\World of Warcraft Classic)"] = {
      {"DisplayName", "WORLD OF WARCRAFT Classic"}, {"InstallLocation", R"(D:\WoW Classic)"}};
  registry.values[machine_entries + R"(\No folder)"] = {{"DisplayName", "World of Warcraft Beta"},
                                                        {"InstallLocation", "  "}};
  registry.subkeys[user_entries] = {"{6A1B}"};
  registry.values[user_entries + R"(\{6A1B})"] = {{"DisplayName", "World of Warcraft PTR"},
                                                  {"InstallLocation", R"(E:\PTR)"}};

  EXPECT_EQ(recorded_install_paths(registry.reader()),
            (std::vector<std::string>{R"(C:\Program Files (x86)\World of Warcraft\_retail_\)",
                                      R"(C:\Program Files (x86)\World of Warcraft)",
                                      R"(D:\WoW Classic)", R"(E:\PTR)"}));
  EXPECT_TRUE(recorded_install_paths(FakeRegistry().reader()).empty());
}

}  // namespace
