#include "sync/saved_file_watcher_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace {

struct Record {
  DWORD action;
  std::wstring name;
};

// The records as ReadDirectoryChangesW lays them out: each DWORD-aligned, chained by offsets.
std::vector<std::byte> records_of(const std::vector<Record>& records) {
  constexpr std::size_t kHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  std::vector<std::byte> buffer;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t start = buffer.size();
    const std::size_t name_bytes = records[i].name.size() * sizeof(wchar_t);
    const std::size_t length = (kHeader + name_bytes + 3) / 4 * 4;
    buffer.resize(start + length);
    FILE_NOTIFY_INFORMATION header{};
    header.NextEntryOffset = i + 1 < records.size() ? static_cast<DWORD>(length) : 0;
    header.Action = records[i].action;
    header.FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(buffer.data() + start, &header, kHeader);
    std::memcpy(buffer.data() + start + kHeader, records[i].name.data(), name_bytes);
  }
  return buffer;
}

std::vector<std::filesystem::path> saved_files_in(const std::vector<Record>& records) {
  const auto buffer = records_of(records);
  return saved_files_in_records(buffer.data(), buffer.size());
}

TEST(DirectoryChangeRecords, NameTheSavedFilesWrittenOrRenamedIntoPlace) {
  const std::wstring saved = L"ACCOUNT\\SavedVariables\\DadideviViradorozSync.lua";
  const struct {
    Record record;
    bool is_saved_file;
  } cases[] = {
      {{FILE_ACTION_ADDED, saved}, true},
      {{FILE_ACTION_MODIFIED, saved}, true},
      {{FILE_ACTION_RENAMED_NEW_NAME, saved}, true},
      {{FILE_ACTION_RENAMED_OLD_NAME, saved}, false},
      {{FILE_ACTION_REMOVED, saved}, false},
      {{FILE_ACTION_ADDED, L"ACCOUNT\\savedvariables\\DADIDEVIVIRADOROZSYNC.LUA"}, true},
      {{FILE_ACTION_ADDED, saved + L".bak"}, false},
      {{FILE_ACTION_ADDED, L"ACCOUNT\\SavedVariables\\Blizzard_Options.lua"}, false},
      {{FILE_ACTION_ADDED, L"ACCOUNT\\DadideviViradorozSync.lua"}, false},
      {{FILE_ACTION_ADDED, L"ACCOUNT\\REALM\\SavedVariables\\DadideviViradorozSync.lua"}, false},
      {{FILE_ACTION_ADDED, L"ACCOUNT\\SavedVariables"}, false},
  };
  for (const auto& c : cases) {
    const auto files = saved_files_in({c.record});
    EXPECT_EQ(files.size(), c.is_saved_file ? 1u : 0u)
        << c.record.action << " " << std::filesystem::path(c.record.name).string();
  }
}

TEST(DirectoryChangeRecords, ChainedRecordsInOrderAndATruncatedOneEndsTheReading) {
  const std::wstring one = L"ONE\\SavedVariables\\DadideviViradorozSync.lua";
  const std::wstring two = L"TWO\\SavedVariables\\DadideviViradorozSync.lua";
  const std::vector<Record> records = {{FILE_ACTION_ADDED, two + L".new"},
                                       {FILE_ACTION_RENAMED_NEW_NAME, two},
                                       {FILE_ACTION_MODIFIED, one}};
  EXPECT_EQ(saved_files_in(records), (std::vector<std::filesystem::path>{two, one}));

  auto buffer = records_of(records);
  buffer.resize(buffer.size() - 8);  // the last record's name runs past the end
  EXPECT_EQ(saved_files_in_records(buffer.data(), buffer.size()),
            (std::vector<std::filesystem::path>{two}));
  EXPECT_TRUE(saved_files_in_records(buffer.data(), 5).empty());
}

}  // namespace
