#pragma once

// The UI thread on Windows: the thread that runs the message loop. Work from other threads is
// posted to a hidden message window on it.

#include <functional>

// Makes the calling thread the UI thread. False when its message window cannot be made.
bool start_ui_thread();

// Whether the calling thread is the UI thread.
bool on_ui_thread();

// Runs `work` on the UI thread: at once when called there, otherwise posted to its message loop.
// Dropped when there is no UI thread (yet, or any more).
void run_on_ui(std::function<void()> work);

// Always posts `work` to the UI thread's message loop, even from the UI thread itself: it runs
// once the current message has been handled.
void post_to_ui(std::function<void()> work);
