// Pointer and buttons through XTest on X11, through Qt's own event delivery elsewhere; where
// the real pointer cannot be moved (Wayland) a pointer drawn inside the window shows the way.
#include "platform/InputSynth.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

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

bool IsWayland()
{
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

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
  if (IsWayland()) {
    // Queued, as a real click arrives: the button a demonstration releases may open a modal
    // dialog, and its event loop must not run inside the playback's step.
    QCoreApplication::postEvent(Target, new QMouseEvent(Type, local, scene, QPointF(Global), Button,
                                                        Buttons, QGuiApplication::keyboardModifiers()));
    return;
  }
  QMouseEvent event(Type, local, scene, QPointF(Global), Button, Buttons,
                    QGuiApplication::keyboardModifiers());
  QApplication::sendEvent(Target, &event);
}

// The window a click at Pos reaches. An open menu and a modal dialog come first: on Wayland no
// client learns where its windows are, so every one of them reports the origin as its place and
// may claim the point, and the toolkit's list is in creation order, not in stacking order.
// Windows that take no input (balloons, tooltips) are passed over.
QWidget* TopLevelAt(const QPoint& Pos)
{
  auto Takes = [&Pos](QWidget* W) {
    return W && W->isVisible() && !W->testAttribute(Qt::WA_TransparentForMouseEvents)
        && !(W->windowFlags() & Qt::WindowTransparentForInput) && W->rect().contains(W->mapFromGlobal(Pos));
  };
  if (QWidget* Popup = QApplication::activePopupWidget(); Takes(Popup))
    return Popup;
  if (QWidget* Modal = QApplication::activeModalWidget(); Takes(Modal))
    return Modal;
  const QWindowList Windows = QGuiApplication::topLevelWindows();
  const QWidgetList Widgets = QApplication::topLevelWidgets();
  for (auto It = Windows.rbegin(); It != Windows.rend(); ++It)
    for (QWidget* W : Widgets)
      if (W->windowHandle() == *It && Takes(W))
        return W;
  return nullptr;
}

QWidget* WidgetAt(const QPoint& Pos)
{
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return nullptr;
  if (!IsWayland())
    return QApplication::widgetAt(Pos);
  QWidget* Window = TopLevelAt(Pos);
  if (!Window)
    return nullptr;
  QWidget* Child = Window->childAt(Window->mapFromGlobal(Pos));
  return Child ? Child : Window;
}

// --- drawn pointer -----------------------------------------------------------------------

// An arrow drawn over the window under the pointer, following every move. It takes no input
// and lives inside one window at a time, moving to another when the pointer does.
class TDrawnPointer : public QWidget
{
public:
  explicit TDrawnPointer(QWidget* Window) : QWidget(Window)
  {
    setObjectName(QStringLiteral("LxDrawnPointer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    Window->installEventFilter(this);
    setGeometry(Window->rect());
  }

  void MoveTo(const QPoint& Global)
  {
    const QRect Old = ArrowRect();
    FTip = mapFromGlobal(Global);
    if (geometry() != parentWidget()->rect())
      setGeometry(parentWidget()->rect());
    // Windows and frames shown later stack above their older siblings.
    raise();
    show();
    update(Old.united(ArrowRect()));
  }

  QRect ArrowRect() const { return QRect(FTip - QPoint(2, 2), QSize(24, 30)); }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override
  {
    if (Watched == parentWidget() && Event->type() == QEvent::Resize)
      setGeometry(parentWidget()->rect());
    return false;
  }

  void paintEvent(QPaintEvent*) override
  {
    QPainterPath Arrow;
    Arrow.moveTo(0, 0);
    Arrow.lineTo(0, 20);
    Arrow.lineTo(5, 15);
    Arrow.lineTo(9, 24);
    Arrow.lineTo(12, 23);
    Arrow.lineTo(8, 14);
    Arrow.lineTo(15, 14);
    Arrow.closeSubpath();
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    P.translate(QPointF(FTip) + QPointF(0.5, 0.5));
    P.setPen(QPen(Qt::black, 1.2));
    P.setBrush(Qt::white);
    P.drawPath(Arrow);
  }

private:
  QPoint FTip;
};

QPointer<TDrawnPointer>& DrawnPointer()
{
  static QPointer<TDrawnPointer> pointer;
  return pointer;
}

void ShowDrawnPointer(const QPoint& Pos)
{
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return;
  QWidget* Window = TopLevelAt(Pos);
  if (!Window)
    Window = QApplication::activeModalWidget();
  if (!Window)
    Window = QApplication::activeWindow();
  QPointer<TDrawnPointer>& Pointer = DrawnPointer();
  if (!Window) {
    if (Pointer)
      Pointer->hide();
    return;
  }
  if (!Pointer || Pointer->parentWidget() != Window) {
    delete Pointer.data();
    Pointer = new TDrawnPointer(Window);
  }
  Pointer->MoveTo(Pos);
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
  if (IsWayland()) {
    // Nobody may move the real pointer there: the drawn one stands in for it.
    ShowDrawnPointer(Pos);
  } else {
    QCursor::setPos(Pos);
  }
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

bool LxInputSynthDrawsPointer()
{
  return XDisplay() == nullptr && IsWayland();
}

QWidget* LxDrawnPointer()
{
  return DrawnPointer().data();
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
