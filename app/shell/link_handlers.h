#pragma once

// Links of the program's scheme turned into pairings, from the three roads they arrive by: the
// start's own arguments, the open-url notification, and a later start handing over.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "state/app_context.h"

// A pairing link shows the window. Unpaired, it pairs in the background with the code it carries,
// then sends "paired" (null, or the failure's message). Paired, or while a pairing is on its way,
// it claims nothing: its code waits for the player's answer, replacing any code that was already
// waiting (the question shows the new code). Any other link, or one with an empty code, does
// nothing at all.
void handle_link(AppContext& app, std::string_view link);

// The answer to a question that another link changed after the player saw it.
inline constexpr std::string_view kQuestionChanged =
    "Another pairing link arrived meanwhile; check the code it shows and answer again.";

// A link's code as the site shows it, for the question: its letters and digits in upper case, in
// groups of four ("M5ED Q972").
std::string code_as_shown(std::string_view code);

// The player's answer to the waiting link: replace pairs with its code (the failure's message
// comes back, and the old pairing stays); keep forgets it. Either way no code waits afterwards.
// With `shown_code`, the code the question showed, an answer about a code that a later link has
// since replaced changes nothing and fails with kQuestionChanged.
std::expected<void, std::string> answer_pairing_link(
    AppContext& app, bool replace, const std::optional<std::string>& shown_code = std::nullopt);

// The open-url listener: a JSON array of URL strings, each handed to handle_link in order; a
// payload that is anything else is ignored whole.
void handle_open_url(AppContext& app, std::string_view payload);

// The links the process was started with (one argument after the program path, of our scheme).
void handle_startup_links(AppContext& app, std::span<const std::string> arguments);

// A later start of the program handed its arguments (program path first) to this copy: its link,
// if any, pairs once, and the window comes to the front. The working folder is not used.
void handle_second_launch(AppContext& app, std::span<const std::string> arguments);
