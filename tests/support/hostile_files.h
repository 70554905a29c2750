#pragma once

// What a broken or hostile setup can put where the program expects a file: a FIFO, whose plain
// open() waits for a writer forever, and a link to /dev/zero, which never ends. Linux tests only.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

inline void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

inline void link_to_dev_zero(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink("/dev/zero", path);
}
