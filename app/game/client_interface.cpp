#include "game/client_interface.h"

#include <charconv>

#include "base/file_io.h"
#include "game/folder_case.h"

namespace {

// The launcher's files are a few lines each; anything far larger is not one of them.
constexpr std::size_t kLauncherFileLimit = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::string_view value_of(const LauncherRow& row, std::string_view column) {
  for (const auto& [name, value] : row) {
    if (name == column) return value;
  }
  return {};
}

std::optional<std::vector<LauncherRow>> read_launcher_table(const std::filesystem::path& file) {
  const auto text = read_utf8_file(file, kLauncherFileLimit);
  if (!text) return std::nullopt;
  return launcher_table_rows(*text);
}

std::optional<std::string> flavour_product(const std::filesystem::path& game_dir) {
  const auto rows = read_launcher_table(child_ignoring_case(game_dir, ".flavor.info"));
  if (!rows || rows->empty()) return std::nullopt;
  const std::string_view product = value_of(rows->front(), "Product Flavor");
  if (product.empty()) return std::nullopt;
  return std::string(product);
}

// An install folder holds the game itself in older layouts; a flavour folder sits one below it.
std::optional<std::vector<LauncherRow>> build_info_of(const std::filesystem::path& game_dir) {
  if (auto rows = read_launcher_table(child_ignoring_case(game_dir, ".build.info"))) return rows;
  const std::filesystem::path parent = without_trailing_separators(game_dir).parent_path();
  return read_launcher_table(child_ignoring_case(parent, ".build.info"));
}

}  // namespace

std::vector<LauncherRow> launcher_table_rows(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> columns;
  std::vector<LauncherRow> rows;
  for (std::string_view line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    const std::vector<std::string_view> values = split(line, '|');
    if (columns.empty()) {
      // "Version!STRING:0": the name is what comes before the type.
      for (const std::string_view column : values) {
        columns.emplace_back(column.substr(0, column.find('!')));
      }
      continue;
    }
    if (values.size() != columns.size()) continue;
    LauncherRow row;
    for (std::size_t i = 0; i < values.size(); ++i) row.emplace_back(columns[i], values[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<int> interface_number_of(std::string_view version) {
  const std::vector<std::string_view> parts = split(version, '.');
  if (parts.size() < 3) return std::nullopt;
  int numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::string_view part = parts[i];
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), numbers[i]);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
      return std::nullopt;
    }
  }
  const auto [major, minor, patch] = numbers;
  if (major < 0 || major > 999 || minor < 0 || minor > 99 || patch < 0 || patch > 99) {
    return std::nullopt;
  }
  return major * 10000 + minor * 100 + patch;
}

std::optional<std::string> recorded_client_version(const std::filesystem::path& game_dir) {
  const auto rows = build_info_of(game_dir);
  if (!rows) return std::nullopt;

  std::optional<std::string> product = flavour_product(game_dir);
  if (!product) {
    // Without the flavour's own word, only an install of one product says which row is ours.
    for (const LauncherRow& row : *rows) {
      const std::string_view named = value_of(row, "Product");
      if (product && *product != named) return std::nullopt;
      product = std::string(named);
    }
    if (!product) return std::nullopt;
  }

  const LauncherRow* chosen = nullptr;
  for (const LauncherRow& row : *rows) {
    if (value_of(row, "Product") != *product) continue;
    if (!chosen || (value_of(row, "Active") == "1" && value_of(*chosen, "Active") != "1")) {
      chosen = &row;
    }
  }
  if (!chosen) return std::nullopt;
  const std::string_view version = value_of(*chosen, "Version");
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

std::optional<int> client_interface(const std::filesystem::path& game_dir) {
  const auto version = recorded_client_version(game_dir);
  if (!version) return std::nullopt;
  return interface_number_of(*version);
}
