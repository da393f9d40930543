#include "support/key_events.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

// The window may be gone already (its process ended on the key before): that is not an error
// of the test, and Xlib's default handler would end the test process.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

bool sendKeyEvent(const std::string& window, const char* key, bool shift, bool control)
{
    KeySym symbol = XStringToKeysym(key);
    if (symbol == NoSymbol)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXError);
    XKeyEvent event = {};
    event.display = display;
    event.window = (Window)std::strtoul(window.c_str(), nullptr, 10);
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, symbol);
    event.state = (shift ? ShiftMask : 0) | (control ? ControlMask : 0);
    event.type = KeyPress;
    XSendEvent(display, event.window, True, KeyPressMask, (XEvent*)&event);
    event.type = KeyRelease;
    XSendEvent(display, event.window, True, KeyReleaseMask, (XEvent*)&event);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return event.keycode != 0;
}
