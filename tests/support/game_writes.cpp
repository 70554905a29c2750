#include "support/game_writes.h"

#include "support/temp_dir.h"

void write_like_the_game(const std::filesystem::path& file, std::string_view text) {
  namespace fs = std::filesystem;
  fs::path backup = file;
  backup += ".bak";
  fs::path fresh = file;
  fresh += ".new";
  // Removed first: mingw's copy_file refuses to overwrite, whatever the options say.
  fs::remove(backup);
  if (fs::exists(file)) fs::copy_file(file, backup);
  write_test_file(fresh, text);
  fs::rename(fresh, file);
}
