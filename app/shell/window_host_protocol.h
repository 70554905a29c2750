#pragma once

// What the program and its window host say to each other over the socket between them: one JSON
// object per line, the same messages the in-process window seam carries.
//
// Program → host:
//   {"show":true}                                  show the window, making its view if needed
//   {"event":NAME,"payload":VALUE}                 deliver an event to the page
//   {"reply":ID,"value":VALUE} / {"reply":ID,"error":TEXT}   answer the page's call ID
//   {"choose_folder":ID,"title":TEXT,"start":PATH|null}      ask for a folder over the window
// Host → program:
//   {"call":ID,"message":VALUE}                    the page called the bridge
//   {"visible":BOOL}                               the window was shown or hidden
//   {"folder":ID,"path":PATH|null}                 the answer to choose_folder ID
//   {"failed":TEXT}                                the window cannot be made; the host ends

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

// The option that starts the program file as a window host. It is not for people: the host
// needs the socket its program hands it.
inline constexpr std::string_view kWindowHostOption = "--window-host";

// A line longer than this is not one of ours; it ends the link. Bridge calls, events and paths
// are a few kilobytes at most.
inline constexpr std::size_t kWindowHostLineLimit = std::size_t{8} << 20;

// The message as the line that carries it, newline included. Compact JSON escapes every newline
// inside strings, so a line never breaks inside a message.
std::string window_host_line(const Json& message);

// Cuts the bytes arriving on the socket into lines, whatever pieces they arrive in.
class LineSplitter {
 public:
  // Appends the complete lines in `bytes` (without their newline) to `lines`; false once a line
  // has grown past kWindowHostLineLimit, after which the link is broken for good.
  bool feed(std::string_view bytes, std::vector<std::string>& lines);

 private:
  std::string m_partial;
  bool m_broken = false;
};
