#pragma once

// The Windows watcher's reading of ReadDirectoryChangesW's records, apart so tests can give it
// records of their own.

#include <cstddef>
#include <filesystem>
#include <vector>

// The saved files that a buffer of FILE_NOTIFY_INFORMATION records, from a watch on an accounts
// folder and its subtree, shows written or renamed into place: their paths relative to that
// folder (ACCOUNT\SavedVariables\DadideviViradorozSync.lua), in record order. A record that runs
// past the buffer's end ends the reading.
std::vector<std::filesystem::path> saved_files_in_records(const std::byte* records,
                                                          std::size_t size);
