#pragma once

// Where the Windows web view finds the page compiled into the program: at https://app.localhost/,
// a host name that never reaches the network because the window host answers every request to it
// from the embedded files. Plain text work, so it is tested on every system.

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kPageOrigin = "https://app.localhost/";
inline constexpr std::string_view kPageAddress = "https://app.localhost/index.html";

// The policy every answer carries: nothing but the page's own files, inline styles and data images.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// True for an address on the page's origin (scheme and host in any letter case, no port, no user).
bool is_page_address(std::string_view address);

// The name of the embedded file an address on the page's origin asks for: its path without the
// query and fragment, "index.html" for the origin itself. None for any other address.
std::optional<std::string> page_file_name(std::string_view address);

// The Content-Type of an embedded file, by its name's extension.
std::string_view page_content_type(std::string_view name);

// The headers of the answer carrying that file, one "Name: value" per line, lines joined by CRLF.
std::string page_answer_headers(std::string_view name);
