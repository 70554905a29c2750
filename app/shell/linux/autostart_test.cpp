/*
 * Runs autostart through on, read back and off against a real file, with XDG_CONFIG_HOME pointed
 * at a temporary folder so the user's own entry is not touched. The executable path is chosen to
 * hold a space, quotes, a dollar and a percent sign.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "shell/autostart.h"
#include "support/temp_dir.h"

namespace {

TEST(Autostart, EntryLaunchesWithMinimizedAndCanBeTurnedOff) {
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_FALSE(autostart_enabled());

  ASSERT_TRUE(enable_autostart("/opt/My \"Tools\"/$HOME 100%/tolmarin-dezezaviv"));
  EXPECT_TRUE(autostart_enabled());
  const std::string entry = read_test_file(dir / "autostart" / "tolmarin-dezezaviv.desktop");
  // Two escaping layers show here: a quote becomes \" as an argument, then \\" as a value.
  EXPECT_NE(entry.find("\nExec=\"/opt/My \\\\\"Tools\\\\\"/\\\\$HOME 100%%/tolmarin-dezezaviv\" "
                       "\"--minimized\"\n"),
            std::string::npos)
      << entry;
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\nName=Tolmarin Dezezaviv\n"));

  // The desktop reads it back to the same two arguments.
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(
      g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  // Reading the key undoes the value escaping; g_shell_parse_argv then undoes the quoting.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr));
  ASSERT_EQ(g_strv_length(argv), 2u);
  // Shell parsing knows no field codes, so the percent sign is still doubled.
  EXPECT_STREQ(argv[0], "/opt/My \"Tools\"/$HOME 100%%/tolmarin-dezezaviv");
  EXPECT_STREQ(argv[1], "--minimized");
  g_strfreev(argv);
  g_free(exec);
  g_key_file_free(file);

  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(disable_autostart());  // already off is not a failure
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
