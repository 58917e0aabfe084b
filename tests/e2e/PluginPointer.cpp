// A real left click for the plug-in's end-to-end test, through XTest (kept apart: the X headers'
// macros clash with the toolkit's names).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool LxTestClickAt(int X, int Y)
{
  Display* D = XOpenDisplay(nullptr);
  if (!D)
    return false;
  XTestFakeMotionEvent(D, -1, X, Y, CurrentTime);
  XSync(D, False);
  XTestFakeButtonEvent(D, 1, True, CurrentTime);
  XTestFakeButtonEvent(D, 1, False, CurrentTime);
  XSync(D, False);
  XCloseDisplay(D);
  return true;
}

bool LxTestPointerTo(int X, int Y)
{
  Display* D = XOpenDisplay(nullptr);
  if (!D)
    return false;
  XTestFakeMotionEvent(D, -1, X, Y, CurrentTime);
  XSync(D, False);
  XCloseDisplay(D);
  return true;
}
