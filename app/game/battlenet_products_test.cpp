#include "game/battlenet_products.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/protobuf_wire.h"

namespace {

// An install as Battle.net's agent writes it.
std::string install(const std::string& code, const std::string& path) {
  const std::string settings = protobuf_bytes_field(1, path) + protobuf_bytes_field(2, "EU") +
                               protobuf_number_field(3, 1) + protobuf_bytes_field(6, "enUS");
  const std::string state =
      protobuf_bytes_field(1, protobuf_number_field(1, 1) + protobuf_bytes_field(6, "11.0.5"));
  return protobuf_bytes_field(1, protobuf_bytes_field(1, code) + protobuf_bytes_field(2, code) +
                                     protobuf_bytes_field(3, settings) +
                                     protobuf_bytes_field(4, state));
}

TEST(BattlenetProducts, EveryWowInstallOfTheAgentsDatabase) {
  const std::string database =
      install("wow", "C:/Program Files (x86)/World of Warcraft") + install("pro", "C:/Overwatch") +
      install("wow_classic_era", "D:/Games/World of Warcraft") +
      install("wowt", "C:/Program Files (x86)/World of Warcraft") +
      protobuf_bytes_field(2, protobuf_bytes_field(1, "wow") +
                                  protobuf_bytes_field(2, "wow")) +  // an active install
      protobuf_bytes_field(4,
                           protobuf_bytes_field(1, "wow") + protobuf_bytes_field(3, "1700000000")) +
      protobuf_bytes_field(5, protobuf_number_field(1, 0) + protobuf_number_field(2, 0));
  EXPECT_EQ(battlenet_wow_install_paths(database),
            (std::vector<std::string>{"C:/Program Files (x86)/World of Warcraft",
                                      "D:/Games/World of Warcraft",
                                      "C:/Program Files (x86)/World of Warcraft"}));
}

TEST(BattlenetProducts, BrokenOrHostileBytesGiveNothingOrOnlyWhatIsWhole) {
  const std::string whole = install("wow", "C:/World of Warcraft");
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"cut short", whole.substr(0, whole.size() - 3), {}},
      {"a length beyond the end",
       whole + protobuf_varint(1 << 3 | 2) + protobuf_varint(1ULL << 40),
       {}},
      {"a varint that never ends", whole + std::string(20, '\xff'), {}},
      {"a group", whole + protobuf_varint(1 << 3 | 3), {}},
      {"not a database", "WINE REGISTRY Version 2\n", {}},
      {"no settings", protobuf_bytes_field(1, protobuf_bytes_field(2, "wow")), {}},
      {"an empty path", install("wow", ""), {}},
      {"a path with a NUL", install("wow", std::string("C:/a\0b", 6)), {}},
      {"a path that is not UTF-8", install("wow", "C:/\xff"), {}},
      {"a broken install beside a whole one",
       protobuf_bytes_field(1, "\x12\x7f") + whole,
       {"C:/World of Warcraft"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(battlenet_wow_install_paths(c.bytes), c.paths) << c.what;
  }
}

}  // namespace
