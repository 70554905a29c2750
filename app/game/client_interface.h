#pragma once

// Which add-on interface number a game client loads add-ons for, read from the game's own record
// of its version. A client lists an add-on whose .toc names another number as out of date and
// loads it only when the player allows out-of-date add-ons, and every game patch moves the number,
// so the add-on's .toc must carry the number of the client it is installed into.
//
// The launcher keeps that record in two small files: ".build.info" in the install folder, with a
// row per installed product naming its version, and ".flavor.info" in each flavour folder
// ("_retail_", "_classic_era_"...), naming the product that folder holds. Both are the launcher's
// pipe-separated tables: a header line of "Name!TYPE:size" columns, then one line per row.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows of a launcher table, each as its values by column name ("Product", "Version"...).
// Blank lines and "#" comment lines are passed over; a row with another number of values than
// the header has columns is dropped.
using LauncherRow = std::vector<std::pair<std::string, std::string>>;
std::vector<LauncherRow> launcher_table_rows(std::string_view text);

// The interface number of a game version: "1.60.1.70450" gives 16001, "12.1.5.64000" gives
// 120105. None when the text does not start with three numbers of which the last two are below
// 100.
std::optional<int> interface_number_of(std::string_view version);

// The version the install records for the client in `game_dir` (a flavour folder or an install
// folder holding the game itself): the row of the .build.info beside it (in the folder or the
// one above) whose product the folder's .flavor.info names, an active row first; without a
// .flavor.info, the only product the .build.info names. None when that cannot be told.
std::optional<std::string> recorded_client_version(const std::filesystem::path& game_dir);

// The interface number of the client in `game_dir`, or none when its version cannot be read.
std::optional<int> client_interface(const std::filesystem::path& game_dir);
