#include "game/saved_files.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "base/path_text.h"
#include "game/addon_installer.h"
#include "game/folder_case.h"

std::vector<std::filesystem::path> saved_files(const std::filesystem::path& game_dir) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path accounts = descend_ignoring_case(game_dir, {"WTF", "Account"});
  const std::string saved_name = std::string(kAddonName) + ".lua";
  std::error_code error;
  for (std::filesystem::directory_iterator it(accounts, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_directory(entry_error) || entry_error) continue;
    auto file = descend_ignoring_case(it->path(), {"SavedVariables", saved_name});
    if (std::filesystem::is_regular_file(file, entry_error) && !entry_error) {
      files.push_back(std::move(file));
    }
  }
  return files;
}

std::expected<std::string, std::string> read_saved_file(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return std::unexpected("is a folder");
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());

  // One buffer one byte larger than the file, so a large file is held once and never copied while
  // it grows, and the first read already meets the end. The game may rewrite the file meanwhile:
  // reading goes on to the end whatever the size was.
  std::string text;
  const auto expected_size = std::filesystem::file_size(file, error);
  if (!error) text.reserve(static_cast<std::size_t>(expected_size) + 1);
  constexpr std::size_t kChunk = 1 << 16;
  while (in) {
    const std::size_t used = text.size();
    const std::size_t room = text.capacity() > used ? text.capacity() - used : kChunk;
    text.resize(used + room);
    in.read(text.data() + used, static_cast<std::streamsize>(room));
    text.resize(used + static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::unexpected("read error");
  if (!is_valid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  return text;
}
