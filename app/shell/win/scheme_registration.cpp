#include <tuple>

#include "base/path_text.h"
#include "shell/scheme_registration.h"
#include "shell/win/user_registry.h"
#include "state/shipped_settings.h"

// For the current user only (no administrator rights): Windows then starts the program with the
// whole link as its one argument.
std::expected<void, std::string> register_link_scheme(const std::filesystem::path& executable) {
  if (executable.empty()) return std::unexpected("the program's file could not be found");
  const std::string scheme(shipped::kLinkScheme);
  const std::string key = R"(Software\Classes\)" + scheme;
  const std::string program = path_text(executable);
  for (const auto& [subkey, name, value] : {
           std::tuple<std::string, std::string, std::string>{key, "",
                                                             "URL:" + scheme + " protocol"},
           {key, "URL Protocol", ""},
           {key + R"(\DefaultIcon)", "", program + ",0"},
           {key + R"(\shell\open\command)", "", "\"" + program + "\" \"%1\""},
       }) {
    if (auto written = write_user_string(subkey, name, value); !written) return written;
  }
  return {};
}
