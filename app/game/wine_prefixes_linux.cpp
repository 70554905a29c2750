#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "base/path_text.h"
#include "game/battlenet_products.h"
#include "game/folder_case.h"
#include "game/launcher_records_linux.h"
#include "game/recorded_installs.h"
#include "game/wine_prefixes.h"
#include "game/wine_registry.h"

namespace {

bool is_wine_prefix(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_directory(folder / "dosdevices", error) ||
         std::filesystem::is_regular_file(folder / "system.reg", error);
}

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// What a registry file is known by between two reads: Wine rewrites it whole, so a change moves
// its time or its size (or both).
struct FileStamp {
  std::filesystem::file_time_type time{};
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::filesystem::path& file) {
  std::error_code error;
  FileStamp stamp;
  stamp.time = std::filesystem::last_write_time(file, error);
  if (error) return {};
  stamp.size = std::filesystem::file_size(file, error);
  return error ? FileStamp{} : stamp;
}

std::vector<std::string> read_install_paths(const std::filesystem::path& prefix) {
  const auto machine = read_whole_file(prefix / "system.reg", kRegistryFileLimit);
  const auto user = read_whole_file(prefix / "user.reg", kRegistryFileLimit);
  const auto file = [&](RegistryHive hive) -> std::string_view {
    const auto& text = hive == RegistryHive::local_machine ? machine : user;
    return text ? std::string_view(*text) : std::string_view();
  };
  RegistryReader registry;
  registry.string = [&](RegistryHive hive, std::string_view key, std::string_view value) {
    return wine_registry_string(file(hive), key, value);
  };
  registry.subkeys = [&](RegistryHive hive, std::string_view key) {
    return wine_registry_subkeys(file(hive), key);
  };
  return recorded_install_paths(registry);
}

// A prefix's registry files run to megabytes and the search runs every ten seconds, so its
// InstallPath values are read again only when one of the two files has changed. The search may
// run on two threads at once (the loop's and the window's "Search again").
std::vector<std::string> registry_install_paths(const std::filesystem::path& prefix) {
  struct Known {
    FileStamp machine, user;
    std::vector<std::string> values;
  };
  // Bounded by the prefixes that exist; a home full of made-up ones only costs a fresh start.
  constexpr std::size_t kMostKnown = 4096;
  static std::mutex mutex;
  static std::map<std::filesystem::path, Known> known;

  const FileStamp machine = stamp_of(prefix / "system.reg");
  const FileStamp user = stamp_of(prefix / "user.reg");
  {
    std::scoped_lock lock(mutex);
    const auto at = known.find(prefix);
    if (at != known.end() && at->second.machine == machine && at->second.user == user) {
      return at->second.values;
    }
  }
  std::vector<std::string> values = read_install_paths(prefix);
  std::scoped_lock lock(mutex);
  if (known.size() >= kMostKnown) known.clear();
  known[prefix] = Known{machine, user, values};
  return values;
}

// The prefix's drives: each "x:" link in dosdevices, and C: (drive_c) even without its link.
std::string drive_letters(const std::filesystem::path& prefix) {
  std::string letters = "c";
  std::error_code error;
  for (std::filesystem::directory_iterator it(prefix / "dosdevices", error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const char letter = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);
    if (name.size() == 2 && name[1] == ':' && letter >= 'a' && letter <= 'z' &&
        letters.find(letter) == std::string::npos) {
      letters += letter;
    }
  }
  std::sort(letters.begin(), letters.end());
  return letters;
}

}  // namespace

WineEnvironment wine_environment_of_process() {
  WineEnvironment environment;
  if (auto home = absolute_variable("HOME")) {
    environment.home = *home;
  } else {
    // Without HOME, the account's own home folder is the one Wine would use.
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
      environment.home = found->pw_dir;
    }
  }
  // Wine itself refuses a relative WINEPREFIX.
  environment.wineprefix = absolute_variable("WINEPREFIX");
  if (auto data_home = absolute_variable("XDG_DATA_HOME")) {
    environment.data_home = *data_home;
  } else if (!environment.home.empty()) {
    environment.data_home = environment.home / ".local" / "share";
  }
  if (auto config_home = absolute_variable("XDG_CONFIG_HOME")) {
    environment.config_home = *config_home;
  } else if (!environment.home.empty()) {
    environment.config_home = environment.home / ".config";
  }
  return environment;
}

std::vector<WinePrefix> find_wine_prefixes(const WineEnvironment& environment) {
  std::vector<WinePrefix> candidates;
  const auto add = [&](std::filesystem::path path, std::string_view found_by) {
    candidates.push_back({std::move(path), std::string(found_by)});
  };
  // A launcher that runs games through Proton keeps the prefix itself in its "pfx" folder.
  const auto add_with_pfx = [&](const std::filesystem::path& path, std::string_view found_by) {
    add(path, found_by);
    add(path / "pfx", found_by);
  };
  const std::filesystem::path& home = environment.home;
  const auto in_home = [&](std::string_view relative) {
    return home.empty() ? std::filesystem::path() : home / relative;
  };
  // A launcher's own folders, as installed from Debian and from Flatpak.
  const auto config_folders = [&](std::string_view name, std::string_view flatpak_id) {
    std::vector<std::filesystem::path> folders;
    if (!environment.config_home.empty()) folders.push_back(environment.config_home / name);
    if (!home.empty()) folders.push_back(home / ".var/app" / flatpak_id / "config" / name);
    return folders;
  };
  const auto data_folders = [&](std::string_view name, std::string_view flatpak_id) {
    std::vector<std::filesystem::path> folders;
    if (!environment.data_home.empty()) folders.push_back(environment.data_home / name);
    if (!home.empty()) folders.push_back(home / ".var/app" / flatpak_id / "data" / name);
    return folders;
  };

  if (environment.wineprefix) add(*environment.wineprefix, "$WINEPREFIX");
  if (!home.empty()) {
    add(home / ".wine", "Wine");
    for (auto& folder : subfolders(home / "Games")) add(std::move(folder), "~/Games (Lutris)");
  }

  // Lutris keeps each game's configuration in its settings folder, or (from 0.5.18) its data
  // folder: the prefix it names may be anywhere.
  std::vector<std::filesystem::path> lutris_games = config_folders("lutris/games", "net.lutris.Lutris");
  for (auto& folder : data_folders("lutris/games", "net.lutris.Lutris")) {
    lutris_games.push_back(std::move(folder));
  }
  for (const auto& games : lutris_games) {
    for (auto& prefix : lutris_prefixes(games)) add(std::move(prefix), "Lutris");
  }

  for (const auto& bottles : data_folders("bottles/bottles", "com.usebottles.bottles")) {
    for (auto& folder : subfolders(bottles)) add(std::move(folder), "Bottles");
  }

  std::vector<std::filesystem::path> steam_roots;
  if (!home.empty()) {
    steam_roots.push_back(home / ".steam" / "steam");
    steam_roots.push_back(home / ".steam" / "root");
  }
  if (!environment.data_home.empty()) steam_roots.push_back(environment.data_home / "Steam");
  if (!home.empty()) {
    steam_roots.push_back(home / ".local/share/Steam");
    steam_roots.push_back(home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
    steam_roots.push_back(home / "snap/steam/common/.local/share/Steam");
  }
  for (const auto& steam : steam_roots) {
    for (const auto& library : steam_library_folders(steam)) {
      const std::string found_by = library == steam ? "Steam" : "Steam library " + path_text(library);
      for (const auto& game : subfolders(library / "steamapps" / "compatdata")) {
        add(game / "pfx", found_by);
      }
    }
  }

  for (const auto& heroic : config_folders("heroic", "com.heroicgameslauncher.hgl")) {
    for (const auto& prefix : heroic_prefixes(heroic)) add_with_pfx(prefix, "Heroic");
  }

  std::vector<std::filesystem::path> faugus_records =
      data_folders("faugus-launcher", "io.github.Faugus.faugus-launcher");
  // Faugus kept its list beside its settings before it moved it to its data folder.
  for (auto& folder : config_folders("faugus-launcher", "io.github.Faugus.faugus-launcher")) {
    faugus_records.push_back(std::move(folder));
  }
  for (const auto& record : faugus_records) {
    for (const auto& prefix : faugus_prefixes(record / "games.json")) {
      add_with_pfx(prefix, "Faugus");
    }
  }
  if (!home.empty()) {
    for (const auto& prefix : subfolders(home / "Faugus")) add_with_pfx(prefix, "Faugus");
  }

  for (auto& prefix : subfolders(in_home(".PlayOnLinux/wineprefix"))) {
    add(std::move(prefix), "PlayOnLinux");
  }
  for (auto& bottle : subfolders(in_home(".cxoffice"))) add(std::move(bottle), "CrossOver");

  // Steam's folders are usually links to one another, and $WINEPREFIX often names ~/.wine: each
  // prefix is kept once, by its real location, in the first form met.
  std::vector<WinePrefix> prefixes;
  std::set<std::filesystem::path> seen;
  for (auto& candidate : candidates) {
    if (candidate.path.empty() || !is_wine_prefix(candidate.path)) continue;
    std::error_code error;
    auto real = std::filesystem::canonical(candidate.path, error);
    if (error) real = candidate.path.lexically_normal();
    if (!seen.insert(real).second) continue;
    prefixes.push_back(std::move(candidate));
  }
  return prefixes;
}

std::optional<std::filesystem::path> windows_path_in_prefix(const std::filesystem::path& prefix,
                                                            std::string_view windows_path) {
  std::string_view text = windows_path;
  if (text.starts_with(R"(\\?\)")) text.remove_prefix(4);
  const bool has_drive = text.size() >= 2 && text[1] == ':' &&
                         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (!has_drive) return std::nullopt;

  const char letter = static_cast<char>(text[0] | 0x20);
  std::error_code error;
  const auto link = prefix / "dosdevices" / std::string{letter, ':'};
  // A prefix restored from a backup or made by a script may lack the link until Wine's next
  // start makes it again; C: is drive_c then, as Wine will make it. A link that exists but
  // leads nowhere is a drive that is gone.
  const bool no_link = !std::filesystem::exists(std::filesystem::symlink_status(link, error));
  auto drive = std::filesystem::canonical(letter == 'c' && no_link ? prefix / "drive_c" : link, error);
  if (error) return std::nullopt;

  // Windows resolves "." and ".." in the text itself, never above the drive's root.
  std::vector<std::string> components;
  text.remove_prefix(2);
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\\/");
    const std::string_view component = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.emplace_back(component);
  }
  return descend_ignoring_case(std::move(drive), components);
}

InstallRootSource wine_install_roots(const std::filesystem::path& prefix) {
  InstallRootSource source;
  source.install_paths = registry_install_paths(prefix);
  if (const auto database = windows_path_in_prefix(
          prefix, fmt::format(R"(C:\ProgramData\{})", kBattlenetProductDatabase))) {
    if (const auto bytes = read_whole_file(*database, kBattlenetDatabaseLimit)) {
      for (auto& path : battlenet_wow_install_paths(*bytes)) {
        source.install_paths.push_back(std::move(path));
      }
    }
  }
  source.local_path = [prefix](std::string_view windows_path) {
    return windows_path_in_prefix(prefix, windows_path);
  };
  for (const char letter : drive_letters(prefix)) {
    for (const std::string_view folder : kDriveFolders) {
      if (auto path = windows_path_in_prefix(prefix, fmt::format("{}:\\{}", letter, folder))) {
        source.drive_candidates.push_back(std::move(*path));
      }
    }
  }
  return source;
}
