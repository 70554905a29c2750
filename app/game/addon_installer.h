#pragma once

// Keeps every game folder supplied with the sync add-on built into the program. The installed
// .toc file's version line is the only record of what was installed, and its Interface line says
// which client it was written for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kAddonName = "DadideviViradorozSync";

// The two files as built into the program, byte for byte as they stand in addon/.
std::string_view builtin_addon_toc();
std::string_view builtin_addon_lua();

// The version named by the first "## Version:" line of a .toc text, trimmed of white space;
// none when no line starts with exactly those eleven characters.
std::optional<std::string> toc_version(std::string_view toc_text);

// The numbers named by the first "## Interface:" line of a .toc text, trimmed of white space
// ("16001" or a list such as "16001, 120105"); none when there is no such line.
std::optional<std::string> toc_interface(std::string_view toc_text);

// The .toc text with the value of its first Interface line replaced by `number`.
std::string toc_with_interface(std::string_view toc_text, int number);

// The .toc to install into a game folder: the built-in one, carrying the interface number of
// that folder's client (client_interface.h). Where the client's version cannot be read, the
// built-in Interface line stands as it is: it lists the numbers of the current clients.
std::string addon_toc_for(const std::filesystem::path& game_dir);

// The built-in .toc's version, or "unknown" when it has no version line.
std::string builtin_addon_version();

// Interface/AddOns/DadideviViradorozSync of a game folder, in the letter case the folder already
// uses for each part (see folder_case.h).
std::filesystem::path addon_folder(const std::filesystem::path& game_dir);

// The version of the installed .toc; none when it cannot be read as UTF-8 text or has no version
// line.
std::optional<std::string> installed_addon_version(const std::filesystem::path& game_dir);

// Brings the folder's add-on to the built-in one for the folder's client: a missing or altered
// file is written again (a game patch that moves the client's number is thus followed at the next
// pass), and a file whose content already matches is left untouched. The result is the one
// message for this folder when something could not be created or written.
std::optional<std::string> install_addon(const std::filesystem::path& game_dir);

// What the window shows for the first installer message of a pass: the message, then this
// system's advice.
std::string installer_report(std::string_view first_message);
