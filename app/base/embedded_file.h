#pragma once

// A file compiled into the program by the build (cmake/embed_files.cmake).

#include <string_view>

struct EmbeddedFile {
  std::string_view name;   // the file's name, without folders
  std::string_view bytes;  // its content (gzip-compressed when the set was embedded with GZIP)
};
