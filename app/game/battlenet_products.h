#pragma once

// Reads where Battle.net installed World of Warcraft from its own record of every install, the
// agent's product database (ProgramData\Battle.net\Agent\product.db). The file is a Protocol
// Buffers message whose schema Blizzard does not publish; only three fields are needed, as the
// wire format lays them out:
//
//   database:  1 = an install (repeated message)
//   install:   2 = its product code ("wow", "wow_classic", "wowt"...), 3 = its settings (message)
//   settings:  1 = its install path ("C:/Program Files (x86)/World of Warcraft")
//
// A Protocol Buffers library would need that unpublished schema compiled in, on both systems, for
// three fields; the wire format is small and stable, so it is walked here by hand, every length
// checked against what is left.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where the database lies below the ProgramData folder.
inline constexpr std::string_view kBattlenetProductDatabase = R"(Battle.net\Agent\product.db)";
// A larger file is not the agent's: it holds a few kilobytes per installed game.
inline constexpr std::size_t kBattlenetDatabaseLimit = 16 * 1024 * 1024;

// The install paths of every World of Warcraft product (code beginning "wow") in the database's
// bytes, in file order; none when the bytes are not such a database.
std::vector<std::string> battlenet_wow_install_paths(std::string_view database);
