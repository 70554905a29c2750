#pragma once

// Where a path really leads once the links on its way are followed. Game folders are the player's,
// and a hostile prefix or download can put links in them: a link must never make the program read
// and send, or write, something outside the folder it means to work in. A folder the player has
// linked as a whole (a WTF or AddOns folder shared between installs) is followed like any folder.

#include <filesystem>

// Whether `path`, written as a path below `folder` (without ".." parts), stays below it: true when
// no link stands on the way from `folder` down to `path`, `path` included; otherwise when, every
// link followed, it still lies below where `folder` leads. A path whose links cannot be followed
// to their end (a loop, a missing target, no permission) does not stay.
bool stays_below(const std::filesystem::path& path, const std::filesystem::path& folder);
