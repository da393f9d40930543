// Key presses sent straight to one X window (XSendEvent). xdotool types through the real
// keyboard whenever the target window has the focus, and the focus can move to another test's
// window in between: a key typed so may end a run it was never meant for.
#pragma once

#include <string>

// window: the X window id as xdotool prints it; key: an X keysym name ("Escape", "space",
// "Left"). shift and control go into the event's modifier state. False when no display or no
// such key.
bool sendKeyEvent(const std::string& window, const char* key, bool shift = false, bool control = false);
