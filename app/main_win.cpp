// Tolmarin Dezezaviv on Windows: a GUI program entered through wWinMain, whose arguments arrive
// as UTF-16 and go on as UTF-8.

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/windows_text_win.h"
#include "shell/run_desktop.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide && i < count; ++i) arguments.push_back(utf8_text(wide[i]));
  if (wide) ::LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return run_desktop(static_cast<int>(arguments.size()), argv.data());
}
