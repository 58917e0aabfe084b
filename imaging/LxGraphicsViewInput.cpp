// Input routing: mouse and keys reach the view's tool controls top-most first; what none uses
// goes to the view's own handling (panning, paging through the folder) and then up to the main
// window. The main window's wheel and the keys it receives while the focus is elsewhere come
// back to the view through the editor.
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsEditorPrivate.h"
#include "imaging/LxGraphicsView.h"

#include "foundation/LxShell.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

using LxGraphicsEditorDetail::Quoted;

namespace {

// Walks the view's objects top-most first and gives the handler only tool controls that still have
// a tool; every other object counts as unhandled. The result is true once a handler returns true.
template <typename F>
bool DispatchControls(TLxViewControl* View, F&& Handler)
{
  return View->DispatchTopDown([&](TLxViewObject* Object) {
    auto* Control = dynamic_cast<TLxGraphicsToolControl*>(Object);
    return Control && Control->FTool && Handler(Control);
  });
}

} // namespace

// Each Dispatch method forwards one input in client coordinates; a control returning true ends the
// walk, so lower controls never see it.
bool TLxGraphicsView::DispatchMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseDown(Button, Shift, Point); });
}

bool TLxGraphicsView::DispatchMouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseMove(Shift, Point); });
}

bool TLxGraphicsView::DispatchMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseUp(Button, Shift, Point); });
}

bool TLxGraphicsView::DispatchMouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseWheel(Shift, Delta, Point); });
}

bool TLxGraphicsView::DispatchKeyDown(int Key, Qt::KeyboardModifiers Shift)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->KeyDown(Key, Shift); });
}

bool TLxGraphicsView::DispatchKeyUp(int Key, Qt::KeyboardModifiers Shift)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->KeyUp(Key, Shift); });
}

void TLxGraphicsView::ControlsMouseEnter()
{
  // Returning false keeps the walk going, so every tool control gets the notification.
  DispatchControls(this, [](TLxGraphicsToolControl* C) {
    C->MouseEnter();
    return false;
  });
}

void TLxGraphicsView::ControlsMouseLeave()
{
  DispatchControls(this, [](TLxGraphicsToolControl* C) {
    C->MouseLeave();
    return false;
  });
}

QCursor TLxGraphicsView::CursorAt(Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  // Stays the arrow when no control supplies a cursor; the first one that does, top-most first,
  // ends the walk with its own.
  QCursor Result(Qt::ArrowCursor);
  DispatchControls(this, [&](TLxGraphicsToolControl* C) {
    QCursor Cursor;
    if (!C->GetCursor(Shift, Point, Cursor))
      return false;
    Result = Cursor;
    return true;
  });
  return Result;
}

void TLxGraphicsView::UpdateCursor()
{
  const QPoint P = mapFromGlobal(QCursor::pos());
  const TRect C = ClientRect();
  // Half-open bounds: a point on C.Right or C.Bottom is outside. FMouseInside also counts until
  // the leave notification ends it.
  const bool OverClient = P.x() >= C.Left && P.x() < C.Right && P.y() >= C.Top && P.y() < C.Bottom;
  if (OverClient || FMouseInside)
    setCursor(CursorAt(QGuiApplication::queryKeyboardModifiers(), P));
}

void TLxGraphicsView::EndMouseInside()
{
  // Guarded so controls get one MouseLeave per MouseEnter; MouseMove sets the flag again on the
  // next move inside.
  if (!FMouseInside)
    return;
  FMouseInside = false;
  ControlsMouseLeave();
}

void TLxGraphicsView::RecordPoint(const QString& Prefix, const QPoint& ImagePoint)
{
  // A line reads as Prefix, then x, y of the image point, for example "MouseTo Image, 120, 45".
  if (GraphicsEditor)
    GraphicsEditor->RecordEditorLine(Prefix + QString::number(ImagePoint.x()) + QStringLiteral(", ") +
                                     QString::number(ImagePoint.y()));
}

void TLxGraphicsView::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  // The base class sees every button first; the middle button then stops here, so tool controls
  // never receive it.
  TLxScrollViewControl::MouseDown(Button, Shift, Point);
  if (Button == Qt::MiddleButton) {
    FPanning = true;
    FPanLast = Point;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (GraphicsEditor && GraphicsEditor->RecordingPlayback()) {
    const QPoint P = ClientToImage(Point);
    // The move to the press point: a plain MouseMove when a button is already recorded down,
    // otherwise a MouseCurvedMove.
    RecordPoint(FRecordButtonDown ? QStringLiteral("MouseMove Image, ") : QStringLiteral("MouseCurvedMove Image, "), P);
    if (GraphicsEditor->RecordsMessages() && DemonstrationModule)
      GraphicsEditor->RecordEditorLine(QStringLiteral("Message ") + Quoted(DemonstrationModule->FRecordMessageText));
    // Only left and right presses open a recorded drag; FRecordPoint is what later MouseTo lines
    // compare against.
    if (Button == Qt::LeftButton || Button == Qt::RightButton) {
      RecordPoint(Button == Qt::LeftButton ? QStringLiteral("MouseDown Image, ") : QStringLiteral("MouseRightDown Image, "), P);
      FRecordButtonDown = true;
      FRecordPoint = P;
    }
  }
  DispatchMouseDown(Button, Shift, Point);
}

void TLxGraphicsView::MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  TLxScrollViewControl::MouseMove(Shift, Point);
  if (FPanning) {
    // FPanLast is stored before clamping, so each delta counts from where the pointer really was;
    // ClampScroll cuts it to what the scroll range allows. A 10-pixel move right gives DX 10.
    int DX = Point.x() - FPanLast.x(), DY = Point.y() - FPanLast.y();
    FPanLast = Point;
    ClampScroll(DX, DY);
    if (DX != 0 || DY != 0)
      ScrollBy(DX, DY);
    if (GraphicsEditor)
      GraphicsEditor->ShowPointInfo(Point);
    return;
  }
  // Entry is detected on the first move inside, since the MouseEnter override does nothing.
  if (!FMouseInside) {
    FMouseInside = true;
    ControlsMouseEnter();
    // The keyboard follows the mouse into the image while the program is in front.
    if (LxShell() && LxShell()->Window()->isActiveWindow() && !hasFocus())
      setFocus(Qt::MouseFocusReason);
  }
  if (GraphicsEditor)
    GraphicsEditor->ShowPointInfo(Point);
  if (FRecordButtonDown && GraphicsEditor && GraphicsEditor->RecordingPlayback()) {
    const QPoint P = ClientToImage(Point);
    // Only changed image points are recorded: at 4:1 zoom, four client pixels map to one image
    // point and add a single line.
    if (P != FRecordPoint) {
      RecordPoint(QStringLiteral("MouseTo Image, "), P);
      FRecordPoint = P;
    }
  }
  DispatchMouseMove(Shift, Point);
  UpdateCursor();
}

void TLxGraphicsView::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  TLxScrollViewControl::MouseUp(Button, Shift, Point);
  // A middle release ends panning and restores the tools' cursor; a middle release without panning
  // falls through to the controls.
  if (Button == Qt::MiddleButton && FPanning) {
    FPanning = false;
    UpdateCursor();
    return;
  }
  if (FRecordButtonDown && GraphicsEditor && GraphicsEditor->RecordingPlayback() &&
      (Button == Qt::LeftButton || Button == Qt::RightButton)) {
    const QPoint P = ClientToImage(Point);
    RecordPoint(Button == Qt::LeftButton ? QStringLiteral("MouseUp Image, ") : QStringLiteral("MouseRightUp Image, "), P);
    FRecordButtonDown = false;
    GraphicsEditor->RecordEditorLine(QStringLiteral("Pause 0.5"));
  }
  DispatchMouseUp(Button, Shift, Point);
}

void TLxGraphicsView::MouseLeave()
{
  EndMouseInside();
  if (GraphicsEditor && GraphicsEditor->View() == this)
    GraphicsEditor->ClearPointInfo();
}

int TLxGraphicsView::VirtualKey(int QtKey, Qt::KeyboardModifiers Modifiers)
{
  // The playback table is asked first; a nonzero answer wins over the list below.
  if (const int Key = TLxDemoPlayback::VirtualKey(QtKey, Modifiers))
    return Key;
  // The punctuation keys of a US layout.
  switch (QtKey) {
  // Each case pairs the unshifted and shifted Qt keys of one physical key, so tools get one number
  // whatever the Shift state.
  case Qt::Key_Plus: case Qt::Key_Equal: return 187;
  case Qt::Key_Comma: case Qt::Key_Less: return 188;
  case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
  case Qt::Key_Period: case Qt::Key_Greater: return 190;
  case Qt::Key_Slash: case Qt::Key_Question: return 191;
  case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
  case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
  case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
  case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
  case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
  case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
  default: return 0;
  }
}

bool TLxGraphicsView::HandleKeyPress(QKeyEvent* Event)
{
  const int Key = VirtualKey(Event->key(), Event->modifiers());
  // A zero key skips the tools and goes straight to the view's own keys.
  if (Key && DispatchKeyDown(Key, Event->modifiers()))
    return true;
  // PageUp and PageDown page through the folder. The open replaces this view: it runs after
  // the event has left it.
  if ((Event->key() == Qt::Key_PageUp || Event->key() == Qt::Key_PageDown) &&
      !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) && GraphicsEditor) {
    const bool Next = Event->key() == Qt::Key_PageDown;
    // The editor is the context object, so the call is dropped if the editor is destroyed first;
    // the lambda captures only Next, not this, as the view may be gone when it runs.
    QTimer::singleShot(0, GraphicsEditor, [Next] {
      if (GraphicsEditor)
        Next ? GraphicsEditor->NextImage() : GraphicsEditor->PrevImage();
    });
    return true;
  }
  return false;
}

bool TLxGraphicsView::HandleKeyRelease(QKeyEvent* Event)
{
  // A held key repeats its press only, as the platform the tools were made for does.
  if (Event->isAutoRepeat())
    return true;
  const int Key = VirtualKey(Event->key(), Event->modifiers());
  return Key && DispatchKeyUp(Key, Event->modifiers());
}

void TLxGraphicsView::keyPressEvent(QKeyEvent* Event)
{
  if (HandleKeyPress(Event)) {
    Event->accept();
    return;
  }
  // Not ours: the window around the view gets it, and knows the view has had its turn.
  FPassedOn = Event;
  // The base handler ignores the event, so Qt hands it on to the parents and the main window's
  // filter, which recognises it through FPassedOn.
  QWidget::keyPressEvent(Event);
}

void TLxGraphicsView::keyReleaseEvent(QKeyEvent* Event)
{
  if (HandleKeyRelease(Event)) {
    Event->accept();
    return;
  }
  FPassedOn = Event;
  QWidget::keyReleaseEvent(Event);
}

void TLxGraphicsView::wheelEvent(QWheelEvent* Event)
{
  // An ignored wheel event propagates to the parent, ending at the main window's wheel handler.
  Event->ignore();
}

// ---------------------------------------------------------------------------------------------
// The main window's wheel and keys
// ---------------------------------------------------------------------------------------------

void TLxGraphicsEditor::ConnectInput(ILxShell* Form)
{
  Form->SetOnMouseWheel([this](QWheelEvent* Event, bool& Handled) {
    const QPoint Turn = Event->angleDelta();
    // The vertical turn is used first, the horizontal one only when there is none, and only its
    // sign is kept: (0, -120) gives -1, (120, 0) gives 1. A zero delta leaves Handled untouched.
    const int Raw = Turn.y() != 0 ? Turn.y() : Turn.x();
    if (Raw == 0)
      return;
    MouseWheel(Event->modifiers(), Raw < 1 ? -1 : 1, Event->globalPosition().toPoint(), Handled);
  });
  // A click in a tool panel or a replaced view leaves the focus elsewhere; the view's keys
  // still work while the window is in front.
  Form->Window()->installEventFilter(this);
}

bool TLxGraphicsEditor::eventFilter(QObject* Watched, QEvent* Event)
{
  const QEvent::Type Type = Event->type();
  // Only key events aimed at the main window itself are examined; everything else goes to the base
  // filter.
  if ((Type == QEvent::KeyPress || Type == QEvent::KeyRelease) && LxShell() && Watched == LxShell()->Window()) {
    TLxGraphicsView* V = View();
    // A key the view itself passed on has had its turn there.
    const bool FromView = V && V->FPassedOn == Event;
    // Cleared at every key event here, so a later event at the same address is not mistaken for
    // one the view already had.
    if (V)
      V->FPassedOn = nullptr;
    if (V && !FromView) {
      auto* Key = static_cast<QKeyEvent*>(Event);
      if (Type == QEvent::KeyPress ? V->HandleKeyPress(Key) : V->HandleKeyRelease(Key)) {
        Key->accept();
        return true;
      }
    }
  }
  return TLxEditor::eventFilter(Watched, Event);
}

void TLxGraphicsEditor::MouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& MousePos, bool& Handled)
{
  TLxGraphicsView* V = View();
  if (!V)
    return;
  const QPoint P = V->mapFromGlobal(MousePos);
  const TRect C = V->ClientRect();
  // A wheel outside the view's client area is left alone, with Handled as it was.
  if (P.x() < C.Left || P.x() >= C.Right || P.y() < C.Top || P.y() >= C.Bottom)
    return;
  Handled = V->DispatchMouseWheel(Shift, Delta < 1 ? -1 : 1, P);
  if (Handled)
    return;
  // No tool wants it: Ctrl+wheel zooms about the pointer, the wheel scrolls (with Shift sideways).
  Handled = true;
  if (Shift & Qt::ControlModifier) {
    ZoomAt(Delta, P);
    return;
  }
  // At least FLineStep, otherwise an eighth of the side being scrolled: an 800x600 client scrolls
  // 75 pixels vertically, or 100 sideways with Shift, when FLineStep is smaller.
  const int Step = std::max(V->FLineStep, (Shift & Qt::ShiftModifier ? C.Width() : C.Height()) / 8);
  int DX = 0, DY = 0;
  (Shift & Qt::ShiftModifier ? DX : DY) = Delta > 0 ? Step : -Step;
  // Clamped at the ends of the scroll range; ShowPointInfo then reports the image point now under
  // the unmoved pointer.
  V->ClampScroll(DX, DY);
  if (DX != 0 || DY != 0)
    V->ScrollBy(DX, DY);
  ShowPointInfo(P);
}
