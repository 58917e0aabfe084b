// The real pointer for the end-to-end test, through XTest (kept apart: the X headers' macros
// clash with the toolkit's names).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool LxTestMovePointer(int X, int Y)
{
  Display* D = XOpenDisplay(nullptr);
  if (!D)
    return false;
  XTestFakeMotionEvent(D, -1, X, Y, CurrentTime);
  XSync(D, False);
  XCloseDisplay(D);
  return true;
}
