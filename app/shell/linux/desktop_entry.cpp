/*
 * Renders a desktop entry as text. Exec goes through two layers, argument quoting and then value
 * escaping, and the order matters because a reader undoes them in reverse: $ becomes \$ and then
 * \\$.
 */
#include "base/path_text.h"
#include "shell/linux/desktop_entry.h"

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

namespace {

// The string rule of desktop entries, applied after the Exec quoting rule.
std::string escape_value(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    // Without this, reading the value would consume the backslashes that the quoting added.
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string render_desktop_entry(const DesktopEntry& entry) {
  std::string exec = quote_exec_argument(path_text(entry.executable));
  for (const auto& argument : entry.arguments) {
    // Field codes such as %u pass through as they are; everything else is quoted.
    exec += ' ';
    // Quoting "%u" would double its percent sign and turn the field code into literal text.
    exec += argument.size() == 2 && argument[0] == '%' ? argument : quote_exec_argument(argument);
  }
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(entry.name) + "\n";
  if (!entry.comment.empty()) text += "Comment=" + escape_value(entry.comment) + "\n";
  text += "Exec=" + escape_value(exec) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + escape_value(entry.icon) + "\n";
  text += "Terminal=false\n";
  // The closing semicolon is added here, so mime_type is given without it.
  if (!entry.mime_type.empty()) text += "MimeType=" + entry.mime_type + ";\n";
  if (entry.no_display) text += "NoDisplay=true\n";
  return text;
}
