#pragma once

// Links of the program's scheme turned into pairings, from the three roads they arrive by: the
// start's own arguments, the open-url notification, and a later start handing over.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "state/app_context.h"

// A pairing link shows the window. Unpaired, it pairs in the background with the code it carries,
// then sends "paired" (null, or the failure's message). Paired, it claims nothing: its code waits
// for the player's answer, replacing any code that was already waiting. Any other link does
// nothing at all.
void handle_link(AppContext& app, std::string_view link);

// The player's answer to the waiting link: replace pairs with its code (the failure's message
// comes back, and the old pairing stays); keep forgets it. Either way no code waits afterwards.
std::expected<void, std::string> answer_pairing_link(AppContext& app, bool replace);

// The open-url listener: a JSON array of URL strings, each handed to handle_link in order; a
// payload that is anything else is ignored whole.
void handle_open_url(AppContext& app, std::string_view payload);

// The links the process was started with (one argument after the program path, of our scheme).
void handle_startup_links(AppContext& app, std::span<const std::string> arguments);

// A later start of the program handed its arguments (program path first) to this copy: its link,
// if any, pairs once, and the window comes to the front. The working folder is not used.
void handle_second_launch(AppContext& app, std::span<const std::string> arguments);
