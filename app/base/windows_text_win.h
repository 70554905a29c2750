#pragma once

// Text at the Win32 boundary: the program's UTF-8 and the system's UTF-16, and the system's
// descriptions of its error codes. Used by the Windows files only.

#include <optional>
#include <string>
#include <string_view>

// UTF-8 to UTF-16; invalid UTF-8 turns into U+FFFD first.
std::wstring wide_text(std::string_view utf8);

// UTF-16 to UTF-8; lone surrogates turn into U+FFFD.
std::string utf8_text(std::wstring_view wide);

// None when the UTF-16 holds a lone surrogate (text that is not valid Unicode).
std::optional<std::string> strict_utf8_text(std::wstring_view wide);

// The system's description of a Win32 error code, without the trailing line end; "error N" when
// the system has none. `module` names a DLL whose message table holds the code (e.g. winhttp.dll).
std::string windows_error_text(unsigned long code, const wchar_t* module = nullptr);
