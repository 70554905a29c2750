// The desktop tests run against the display and session bus they were started with, as the
// program does: GTK is set up once for every test.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "desktop_tests: the display cannot be opened\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
