// Real keys and wheel turns for the end-to-end test, through XTest (kept apart: the X headers'
// macros clash with the toolkit's names).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace {

bool WithDisplay(void (*Action)(Display*, const unsigned long*, int, int), const unsigned long* Syms, int Count,
                 int Extra)
{
  Display* D = XOpenDisplay(nullptr);
  if (!D)
    return false;
  Action(D, Syms, Count, Extra);
  XSync(D, False);
  XCloseDisplay(D);
  return true;
}

} // namespace

// Presses the keys in order (modifiers first) and releases them in reverse. The names are X
// key names: "Control_L", "KP_Add", "plus", "Next"...
bool LxTestKeyChord(std::initializer_list<const char*> Names)
{
  unsigned long Syms[8];
  int Count = 0;
  for (const char* Name : Names)
    if (Count < 8)
      Syms[Count++] = XStringToKeysym(Name);
  return WithDisplay(
      [](Display* D, const unsigned long* S, int N, int) {
        for (int I = 0; I < N; ++I)
          XTestFakeKeyEvent(D, XKeysymToKeycode(D, S[I]), True, CurrentTime);
        for (int I = N - 1; I >= 0; --I)
          XTestFakeKeyEvent(D, XKeysymToKeycode(D, S[I]), False, CurrentTime);
      },
      Syms, Count, 0);
}

// Holds or lets go of a key by its X name.
bool LxTestKey(const char* Name, bool Down)
{
  unsigned long Sym = XStringToKeysym(Name);
  return WithDisplay(
      [](Display* D, const unsigned long* S, int, int Press) {
        XTestFakeKeyEvent(D, XKeysymToKeycode(D, S[0]), Press ? True : False, CurrentTime);
      },
      &Sym, 1, Down ? 1 : 0);
}

// One notch of the wheel at the pointer: Up away from the user (button 4), else towards (5).
bool LxTestWheel(bool Up)
{
  return WithDisplay(
      [](Display* D, const unsigned long*, int, int Button) {
        XTestFakeButtonEvent(D, static_cast<unsigned>(Button), True, CurrentTime);
        XTestFakeButtonEvent(D, static_cast<unsigned>(Button), False, CurrentTime);
      },
      nullptr, 0, Up ? 4 : 5);
}

// The middle button (2) down or up at the pointer.
bool LxTestMiddleButton(bool Down)
{
  return WithDisplay(
      [](Display* D, const unsigned long*, int, int Press) {
        XTestFakeButtonEvent(D, 2, Press ? True : False, CurrentTime);
      },
      nullptr, 0, Down ? 1 : 0);
}
