#pragma once

#include <QString>

namespace pf {

// A browser that was started while the desktop's accessibility was off looks at the setting again
// only when one of its windows gets the focus; by a press the user is in Pullfront's window, so
// the browser would not join the accessibility bus until the user went back to it. Each window on
// the X display whose class (WM_CLASS) contains `windowClass`, in any case, is told that it got
// the focus and lost it again: the browser looks again, while no window moves and the real focus
// stays where it is. Returns how many windows were told: 0 without an X display, or for a browser
// that draws its windows through Wayland, which offers no such message.
int nudgeWindowFocus(const QString &windowClass);

// The same for Firefox's windows (each of its builds has "firefox" in its class).
int nudgeFirefoxWindows();

} // namespace pf
