#include "game/addon_installer.h"

#include <fmt/format.h>

#include <array>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "base/path_text.h"
#include "base/real_location.h"
#include "base/unicode_text.h"
#include "embedded/addon_files.h"
#include "game/client_interface.h"
#include "game/folder_case.h"
#include "game/installer_hint.h"

namespace {

constexpr std::string_view kVersionPrefix = "## Version:";
constexpr std::string_view kInterfacePrefix = "## Interface:";

// A line of a .toc text with where it starts; lines end at line feeds, and a carriage return right
// before a line feed belongs to no line.
struct TocLine {
  std::string_view text;
  std::size_t offset;
};

std::optional<TocLine> first_line_starting(std::string_view toc_text, std::string_view prefix) {
  std::size_t offset = 0;
  while (true) {
    const std::size_t end = toc_text.find('\n', offset);
    std::string_view line = toc_text.substr(offset, end - offset);  // to the end when none
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(prefix)) return TocLine{line, offset};
    if (end == std::string_view::npos) return std::nullopt;
    offset = end + 1;
  }
}

std::optional<std::string> toc_field(std::string_view toc_text, std::string_view prefix) {
  const auto line = first_line_starting(toc_text, prefix);
  if (!line) return std::nullopt;
  return std::string(trim_white_space(line->text.substr(prefix.size())));
}

std::string_view builtin_file(std::string_view name) {
  for (const EmbeddedFile& file : addon_files()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

std::string file_name(std::string_view extension) {
  return std::string(kAddonName) + std::string(extension);
}

std::optional<std::string> read_installed_toc(const std::filesystem::path& game_dir) {
  auto toc = read_utf8_file(child_ignoring_case(addon_folder(game_dir), file_name(".toc")));
  if (!toc) return std::nullopt;
  return std::move(*toc);
}

}  // namespace

std::string_view builtin_addon_toc() {
  static const std::string_view toc = builtin_file(file_name(".toc"));
  return toc;
}

std::string_view builtin_addon_lua() {
  static const std::string_view lua = builtin_file(file_name(".lua"));
  return lua;
}

std::optional<std::string> toc_version(std::string_view toc_text) {
  return toc_field(toc_text, kVersionPrefix);
}

std::optional<std::string> toc_interface(std::string_view toc_text) {
  return toc_field(toc_text, kInterfacePrefix);
}

std::string toc_with_interface(std::string_view toc_text, int number) {
  const auto line = first_line_starting(toc_text, kInterfacePrefix);
  if (!line) return std::string(toc_text);
  const std::size_t value_start = line->offset + kInterfacePrefix.size();
  return fmt::format("{} {}{}", toc_text.substr(0, value_start), number,
                     toc_text.substr(line->offset + line->text.size()));
}

std::string addon_toc_for(const std::filesystem::path& game_dir) {
  const auto number = client_interface(game_dir);
  if (!number) return std::string(builtin_addon_toc());
  return toc_with_interface(builtin_addon_toc(), *number);
}

std::string builtin_addon_version() { return toc_version(builtin_addon_toc()).value_or("unknown"); }

std::filesystem::path addon_folder(const std::filesystem::path& game_dir) {
  return descend_ignoring_case(game_dir, {"Interface", "AddOns", kAddonName});
}

std::optional<std::string> installed_addon_version(const std::filesystem::path& game_dir) {
  const auto toc = read_installed_toc(game_dir);
  if (!toc) return std::nullopt;
  return toc_version(*toc);
}

// The installed code is the built-in one, byte for byte: a file longer than it differs without
// being read to its end.
static bool installed_lua_is_builtin(const std::filesystem::path& game_dir) {
  const std::string_view lua = builtin_addon_lua();
  const auto installed =
      read_whole_file(child_ignoring_case(addon_folder(game_dir), file_name(".lua")), lua.size());
  return installed && *installed == lua;
}

std::optional<std::string> install_addon(const std::filesystem::path& game_dir) {
  const std::string builtin_version = builtin_addon_version();
  const std::string toc = addon_toc_for(game_dir);
  const auto installed_toc = read_installed_toc(game_dir);
  // Checked at every pass, so an add-on folder deleted or changed by a launcher's repair or an
  // add-on manager's clean-up is put back; reading two small files costs next to nothing.
  if (installed_toc == toc && installed_lua_is_builtin(game_dir)) return std::nullopt;

  const std::filesystem::path folder = addon_folder(game_dir);
  std::error_code error;
  const bool folder_was_there = std::filesystem::exists(folder, error);
  std::filesystem::create_directories(folder, error);
  if (error) {
    return fmt::format("Couldn't create {}: {}", path_text(folder), error.message());
  }
  // The add-on's folder may be reached through a linked AddOns folder, the player's own, but it
  // must not itself lead elsewhere: the files would be written wherever it points.
  if (!stays_below(folder, folder.parent_path())) {
    return fmt::format("Couldn't write {}: it is a link to a place outside the game's AddOns folder",
                       path_text(folder));
  }

  const std::array<std::pair<std::string, std::string_view>, 2> files = {{
      {file_name(".toc"), toc},
      {file_name(".lua"), builtin_addon_lua()},
  }};
  std::vector<std::filesystem::path> made;
  for (const auto& [name, text] : files) {
    const std::filesystem::path file = child_ignoring_case(folder, name);
    // A file longer than the built-in text differs from it without being read to its end.
    if (const auto existing = read_whole_file(file, text.size()); existing && *existing == text) {
      continue;
    }
    const bool new_file = !std::filesystem::exists(file, error);
    if (auto written = write_file_atomically(file, text, FileAccess::everyone_reads); !written) {
      // What this attempt made is taken away again, so a half-made add-on (a .toc without its
      // code, or an empty folder) never stays behind to be taken for an installed one.
      for (const auto& made_file : made) std::filesystem::remove(made_file, error);
      if (!folder_was_there) std::filesystem::remove(folder, error);
      return fmt::format("Couldn't write {}: {}", path_text(file), written.error());
    }
    if (new_file) made.push_back(file);
  }
  if (installed_toc && toc_version(*installed_toc) == builtin_version) {
    log_info("add-on {} in {} was changed or missing a file; put back", builtin_version,
             path_text(folder));
  } else {
    log_info("add-on {} installed in {} (Interface {})", builtin_version, path_text(folder),
             toc_interface(toc).value_or("none"));
  }
  return std::nullopt;
}

std::string installer_report(std::string_view first_message) {
  return fmt::format("{}. {}", first_message, installer_hint());
}
