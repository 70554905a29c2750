#pragma once

// Links of the program's scheme turned into pairings, from the three roads they arrive by: the
// start's own arguments, the open-url notification, and a later start handing over.

#include <span>
#include <string>
#include <string_view>

#include "state/app_context.h"

// A pairing link shows the window and pairs in the background with the code it carries, then
// sends "paired" (null, or the failure's message). Any other link does nothing at all.
void handle_link(AppContext& app, std::string_view link);

// The open-url listener: a JSON array of URL strings, each handed to handle_link in order; a
// payload that is anything else is ignored whole.
void handle_open_url(AppContext& app, std::string_view payload);

// The links the process was started with (one argument after the program path, of our scheme).
void handle_startup_links(AppContext& app, std::span<const std::string> arguments);

// A later start of the program handed its arguments (program path first) to this copy: its link,
// if any, pairs once, and the window comes to the front. The working folder is not used.
void handle_second_launch(AppContext& app, std::span<const std::string> arguments);
