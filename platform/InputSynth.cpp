// Pointer and buttons through XTest on X11, through Qt's own event delivery elsewhere.
#include "platform/InputSynth.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// --- X11 ---------------------------------------------------------------------------------

// A connection of our own: XTest requests need no coordination with Qt's connection, and the
// server orders them with everything else that reaches the display.
Display* XDisplay()
{
  static Display* display = [] () -> Display* {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      return nullptr;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
      return nullptr;
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor)) {
      XCloseDisplay(d);
      return nullptr;
    }
    return d;
  }();
  return display;
}

// The physical button that the server maps to the logical one (1 left, 3 right). With swapped
// buttons the mapping is 3 2 1, so a logical left press is sent as physical button 3.
unsigned PhysicalButton(unsigned Logical)
{
  Display* d = XDisplay();
  unsigned char map[256];
  const int n = XGetPointerMapping(d, map, sizeof map);
  for (int i = 0; i < n; ++i)
    if (map[i] == Logical)
      return static_cast<unsigned>(i + 1);
  return Logical;
}

// --- in-process fallback -----------------------------------------------------------------

struct TFallbackState
{
  QPoint Pos;
  bool PosKnown = false;
  Qt::MouseButtons Buttons;
  QPointer<QWidget> Grabber;     // receives moves and releases while a button is held
  QElapsedTimer LastPress;
  Qt::MouseButton LastButton = Qt::NoButton;
  QPoint LastPressPos;
};

TFallbackState& Fallback()
{
  static TFallbackState state;
  return state;
}

void SendMouse(QWidget* Target, QEvent::Type Type, const QPoint& Global, Qt::MouseButton Button,
               Qt::MouseButtons Buttons)
{
  const QPointF local = Target->mapFromGlobal(QPointF(Global));
  const QPointF scene = Target->window()->mapFromGlobal(QPointF(Global));
  QMouseEvent event(Type, local, scene, QPointF(Global), Button, Buttons,
                    QGuiApplication::keyboardModifiers());
  QApplication::sendEvent(Target, &event);
}

QWidget* WidgetAt(const QPoint& Pos)
{
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::widgetAt(Pos)
                                                                   : nullptr;
}

} // namespace

bool LxInputSynthIsNative()
{
  return XDisplay() != nullptr;
}

QPoint LxGetCursorPos()
{
  if (Display* d = XDisplay()) {
    Window root, child;
    int rootX = 0, rootY = 0, winX, winY;
    unsigned mask;
    if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
      return QPoint(rootX, rootY);
    return QCursor::pos();
  }
  TFallbackState& s = Fallback();
  return s.PosKnown ? s.Pos : QCursor::pos();
}

void LxSetCursorPos(const QPoint& Pos)
{
  if (Display* d = XDisplay()) {
    XTestFakeMotionEvent(d, -1, Pos.x(), Pos.y(), CurrentTime);
    XSync(d, False);
    return;
  }
  TFallbackState& s = Fallback();
  const bool moved = !s.PosKnown || s.Pos != Pos;
  s.Pos = Pos;
  s.PosKnown = true;
  QCursor::setPos(Pos);
  if (!moved)
    return;
  if (s.Grabber) {
    SendMouse(s.Grabber, QEvent::MouseMove, Pos, Qt::NoButton, s.Buttons);
  } else if (QWidget* w = WidgetAt(Pos); w && w->hasMouseTracking()) {
    SendMouse(w, QEvent::MouseMove, Pos, Qt::NoButton, s.Buttons);
  }
}

void LxMouseButton(TLxMouseButton Button, bool Down)
{
  if (Display* d = XDisplay()) {
    const unsigned logical = Button == TLxMouseButton::Left ? 1 : 3;
    XTestFakeButtonEvent(d, PhysicalButton(logical), Down ? True : False, CurrentTime);
    XSync(d, False);
    return;
  }
  TFallbackState& s = Fallback();
  const Qt::MouseButton button = Button == TLxMouseButton::Left ? Qt::LeftButton : Qt::RightButton;
  const QPoint pos = LxGetCursorPos();
  if (Down) {
    if (s.Buttons & button)
      return;
    QWidget* target = s.Grabber ? s.Grabber.data() : WidgetAt(pos);
    s.Buttons |= button;
    if (!target)
      return;
    // A second press soon enough and close enough is a double click, as the toolkit's own
    // input path would report it.
    const int distance = (pos - s.LastPressPos).manhattanLength();
    const bool dbl = s.LastButton == button && s.LastPress.isValid()
        && s.LastPress.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && distance <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
    s.LastButton = dbl ? Qt::NoButton : button;
    s.LastPressPos = pos;
    s.LastPress.start();
    s.Grabber = target;
    SendMouse(target, dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, pos, button,
              s.Buttons);
  } else {
    if (!(s.Buttons & button))
      return;
    s.Buttons &= ~button;
    QPointer<QWidget> target = s.Grabber ? s.Grabber : QPointer<QWidget>(WidgetAt(pos));
    if (!s.Buttons)
      s.Grabber = nullptr;
    if (target)
      SendMouse(target, QEvent::MouseButtonRelease, pos, button, s.Buttons);
  }
}

bool LxButtonsSwapped()
{
  if (Display* d = XDisplay()) {
    unsigned char map[256];
    const int n = XGetPointerMapping(d, map, sizeof map);
    return n >= 3 && map[0] == 3;
  }
  return false;
}
