#pragma once

#include <filesystem>
#include <string_view>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Writes `bytes` to `path`, creating its folders.
void write_test_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_test_file(const std::filesystem::path& path);
