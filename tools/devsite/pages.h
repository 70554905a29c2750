#pragma once

// The stand-in site's HTML pages: the two the program's window opens ("/journey" and
// "/settings") and a small index. Every text that came from an upload is escaped.

#include <optional>
#include <string>
#include <string_view>

#include "dev_site.h"

// Text safe inside HTML content and attribute values, with invalid UTF-8 replaced.
std::string html_escape(std::string_view text);

// "Warrior", "Death Knight"... for the game's class tokens; other tokens as they are.
std::string class_name(std::string_view token);

// A level as players write it: "18", or "18.5" should the file hold a fraction.
std::string level_text(double level);

// The characters of the last upload: name, realm, level, class, professions, completed quests.
std::string journey_page(const std::optional<Upload>& upload);

// The pairing code and the "Pair the app" link, in the section "game-sync".
std::string settings_page(std::string_view code, std::string_view link);

std::string home_page();
